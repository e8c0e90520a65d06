#pragma once

// The laboratory's shared database on a PostgreSQL server
// ("postgresql://user[:password]@host[:port]/dbname", a Unix socket folder
// as host=/folder in the query or as a percent-encoded host). Only the
// storage layer knows it is there: every statement runs on a session whose
// views show the tables under their usual names, this station's rows of
// the single-station tables only.

#include "storage/result.h"

#include <QString>

class QSqlDatabase;

namespace storage {

bool isServerUrl(const QString &text);
// The URL without its password, for the About box and messages.
QString serverDisplay(const QString &url);
// A database as messages name it: a file as it is, a server's URL without
// its password.
QString databaseDisplay(const QString &pathOrUrl);
// `text` (a message, a driver's reason) with every spelling of the
// password of `pathOrUrl` taken out.
QString withoutPassword(const QString &text, const QString &pathOrUrl);

// True when a server answers at `url` at all (it may still refuse the
// login); false when nothing answers in time.
bool serverAnswers(const QString &url);
// Why the server refused this station's login (empty when it did not): no
// outage, so nobody tries again until the settings change.
QString serverRefusal();
void noteRefusal(const QString &why);

// How long a statement of the window's may wait for the server. Past it the
// statement's socket is cut off from a watchdog thread: the statement fails
// with the reason, the server counts as away (statements are refused at
// once) until the probe thread finds it answering again, so a server that
// hangs never freezes the window for longer.
constexpr int kWindowDeadlineMs = 1000;

// Arms the watchdog over the default connection for the guard's life (the
// outermost guard counts; nothing happens off a server). `allowMs`: a
// statement known to be long (deleting a calibration's samples) may take
// this long instead.
class WindowDeadline
{
public:
    explicit WindowDeadline(int allowMs = 0);
    ~WindowDeadline();
    WindowDeadline(const WindowDeadline &) = delete;
    WindowDeadline &operator=(const WindowDeadline &) = delete;
    // The server did not answer in time: the statement was cut off.
    bool expired() const;

private:
    bool m_armed = false;
};
// Whether the last statement guarded on this thread was cut off, and what
// a page says then.
bool lastDeadlineExpired();
QString deadlineText();
// Ends the watchdog (the database closes).
void stopWatchdog();

// The station this workstation records as: $ORVEN_STATION, else the
// settings' "database/station", else the host name.
QString stationName();

// The schema version this program writes and reads.
constexpr int kServerSchemaVersion = 5;

// Opens the connection `connection` (Qt's default when empty) on the
// server: creates the schema on an empty database (when `create`), refuses
// a newer one, sets the station and the session's views.
// `station`: the station the session records as (default stationName()).
// `unreachable`: set when the server did not answer at all (as opposed to
// answering with a refusal).
Status openServerConnection(const QString &connection, const QString &url, bool create,
                            const QString &station = QString(), bool *unreachable = nullptr);
// The database role the stations log in as, made (or its password set
// again) by the schema's owner on `url`: it may read and write the
// laboratory's tables, but only read and append to the audit trail.
Status grantStationRole(const QString &url, const QString &role, const QString &password);
// One workstation per station: a session lock on the server, held until
// the connection closes.
Status lockStation(const QString &connection);

// After a failed statement on the default connection: true when the
// connection holds, or was opened again (the server was away). Whether the
// server answers again is found out on a thread of its own, so this never
// waits for a connection timeout.
// `waitMs`: how long the caller may wait for that thread's answer (a server
// that restarted answers within milliseconds; one that does not answer is
// left to the thread).
bool reconnectIfLost(int waitMs = 0);
// The default connection's session was cut (the server restarted, the
// network dropped): libpq says so.
bool connectionBroken();
// After a statement failed on a cut session: opened and set up again within
// a moment, so the statement can be tried once more.
bool reopenIfBroken();
// Ends that thread (the database is closed).
void stopProbe();
// Before a statement: false while the server is away (its session was lost
// and could not be set up again yet).
bool serverReady();
QString serverAwayText();

// The run the samples of this station belong to until the calibration is
// processed: kept on the server, so a restart goes on with it.
Result<QString> currentRun();
Status endRun(); // processing stored the calibration: the next sample starts a new run
// The run as this session knows it, without asking the server (empty when
// not known yet).
QString knownRun();
// The station's current run as the session on `db` finds it (made when
// there is none); for a connection other than the window's.
Result<QString> stationRunOn(const QSqlDatabase &db);

// A file of this station's own beside its settings ("spool", "copy"): one
// per station and server.
QString stationFilePath(const QString &kind);

// The server did not answer when the workstation started: the default
// connection is the station's copy of its records (see localcopy.h) until
// the server answers; samples wait in the spool meanwhile.
// `run`: the run the copy knows; `taken`: when the copy was taken.
void enterOffline(const QString &url, bool create, const QString &run, const QString &taken,
                  const QString &why);
bool serverOffline();
// The server stopped answering the window (a deadline passed, or its
// session was lost and is not back): the station goes on on its copy, as
// after a start without the server, and goes back when it answers. False
// when there is no copy to go on with, inside a transaction, or already.
bool goOffline(const QString &why);
// The database is closed: nothing of the offline start is kept.
void endOffline();
struct OfflineState
{
    bool offline = false;
    QString taken; // when the copy the workstation runs on was taken
    QString why;   // why the server could not be reached
};
OfflineState offlineState();
// What a change refused while offline says.
QString offlineWriteText();

} // namespace storage
