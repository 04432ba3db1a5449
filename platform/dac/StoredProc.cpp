/*
 * Runs a named stored procedure through a connection's backend. Prepare asks the backend for the
 * parameter names and gives each one empty text. ParamByName returns a parameter for the caller to
 * fill. ExecProc sends every name and value in list order and makes any returned result set this
 * data set's records. A new connection or name closes the records and drops the parameters, so the
 * next lookup or run prepares again; the connection's BeforeDisconnect also closes them.
 */
#include "StoredProc.h"

#include "Backend.h"
#include "Connection.h"
#include "platform/core/Error.h"

namespace dac {

namespace {
QString withoutAt(const QString &name)
{
    // Strips one leading "@" only, so "@cp" and "cp" match.
    return name.startsWith(u'@') ? name.mid(1) : name;
}
} // namespace

StoredProc::StoredProc(Connection *c, QObject *parent) : DataSet(parent)
{
    SetConnection(c);
}

void StoredProc::SetConnection(Connection *c)
{
    if (connection == c)
        return;
    Close();
    disconnect(closeWithConnection);
    connection = c;
    prepared = false;
    params.clear();
    if (c)
        closeWithConnection = connect(c, &Connection::BeforeDisconnect, this, &StoredProc::Close);
}

void StoredProc::SetStoredProcName(const QString &procedure)
{
    Close();
    name = procedure;
    prepared = false;
    params.clear();
}

void StoredProc::Prepare()
{
    if (!connection)
        throw Error(QStringLiteral("The stored procedure \"%1\" has no connection").arg(name));
    if (name.isEmpty())
        throw Error(QStringLiteral("No stored procedure is named"));
    params.clear();
    // The procedure stays unprepared, with no parameters, until the backend answers, so a failed
    // Prepare leaves nothing stale.
    prepared = false;
    QStringList names;
    connection->WithBackend([&](Backend &b) { names = b.procedureParams(name); });
    for (const QString &p : names)
        params << Param{p, QString()};
    prepared = true;
}

Param &StoredProc::ParamByName(const QString &param)
{
    if (!prepared)
        Prepare();
    for (Param &p : params) {
        if (withoutAt(p.Name).compare(withoutAt(param), Qt::CaseInsensitive) == 0)
            return p;
    }
    throw Error(QStringLiteral("Parameter '%1' not found in stored procedure \"%2\"").arg(param, name));
}

void StoredProc::ExecProc()
{
    if (!prepared)
        Prepare();
    Close();
    QList<QPair<QString, QString>> values;
    for (const Param &p : params)
        values << qMakePair(p.Name, p.Value);
    std::optional<ResultSet> result;
    connection->WithBackend([&](Backend &b) { result = b.execProcedure(name, values); });
    if (result)
        setResult(std::move(*result));
}

void StoredProc::Close()
{
    clearResult();
}

} // namespace dac
