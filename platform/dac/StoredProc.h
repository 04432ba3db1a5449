#pragma once

#include "platform/dac/DataSet.h"

namespace dac {

// A parameter of a stored procedure; every value travels as text.
struct Param {
    QString Name;  // as the database names it (SQL Server with its "@")
    QString Value; // the empty text unless set
    void SetAsString(const QString &text) { Value = text; }
    QString AsString() const { return Value; }
};

// A stored procedure on a connection (SQL Server or MySQL; an Access file has none):
//
//   dac::StoredProc proc(connection);
//   proc.SetStoredProcName("_2836_images_insert_from_tarvok");
//   proc.Prepare();                           // parameter list from the database
//   proc.ParamByName("@cp").SetAsString(dossier);
//   proc.ExecProc();                          // values bound, never put into SQL text
//   QString id = proc.FieldByName("s_result").AsString();
//
// After ExecProc the first result set the procedure returned, if any, is this data set's records
// (fields by name, current record, as a Query). The connection stays usable for the next call,
// whether the procedure returned rows or not.
class StoredProc : public DataSet {
    Q_OBJECT
public:
    explicit StoredProc(Connection *connection = nullptr, QObject *parent = nullptr);

    void SetConnection(Connection *connection);
    Connection *GetConnection() const { return connection; }

    // A new name drops the parameter list; the next ExecProc prepares again.
    void SetStoredProcName(const QString &procedure);

    // Reads the procedure's parameter list from the database; every value starts as the empty
    // text. Raises Error when the connection is not open, when the provider has no stored
    // procedures (Access) and when the database has no procedure of that name.
    void Prepare();
    QList<Param> &Params() { return params; }

    // The parameter of that name, matched without regard to letter case and with or without a
    // leading "@" on either side. Prepares first when needed. Raises Error naming the parameter and
    // the procedure when there is none.
    Param &ParamByName(const QString &name);

    // Runs the procedure with the parameters' values. Prepares first when needed. Raises Error with
    // the database's message when it fails.
    void ExecProc();
    void Close();

private:
    QPointer<Connection> connection;
    QMetaObject::Connection closeWithConnection;
    QString name;
    QList<Param> params;
    bool prepared = false;
};

} // namespace dac
