#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <functional>

// The waits of connecting that the drivers do not bound themselves: looking up a server's name and
// asking the SQL Server Browser for a named instance's port. Each ends by its deadline.
namespace dac {

// host's address as text. A numeric address, "localhost" and the empty text come back as they
// are. Raises Error when the name is unknown or its look-up does not end by the deadline.
QString ResolveHost(const QString &host, QDeadlineTimer deadline);

// The TCP port of SQL Server instance at address (a numeric one), as the SQL Server Browser there
// (UDP browserPort) gives it. Raises Error when it does not answer by the deadline or knows no
// such instance.
int LookupInstancePort(const QString &address, const QString &instance, QDeadlineTimer deadline,
                       int browserPort = 1434);

// The addresses of a name, as the system's resolver gives them; may block for long.
using HostResolver = std::function<QStringList(const QString &host)>;
// Replaces the resolver that ResolveHost runs (a null one restores the system's). For tests that
// need a name server that never answers.
void SetHostResolver(HostResolver resolver);

} // namespace dac
