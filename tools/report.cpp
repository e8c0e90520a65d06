#include "tools/report.h"

#include "office/customreport.h"
#include "office/export.h"
#include "office/issuing.h"
#include "office/rawworkbook.h"
#include "office/sources.h"
#include "office/standardcertificate.h"
#include "office/templates.h"
#include "results/calibration.h"
#include "results/chamber.h"
#include "storage/database.h"
#include "storage/migration.h"
#include "storage/samplereader.h"
#include "storage/server.h"
#include "tools/evaluationjson.h"
#include "tools/json.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace report {

namespace {

struct Failure
{
    int code;
};

QString headerLine(const storage::RunHeader &h)
{
    return json::Object()
        .text(QStringLiteral("key"), h.dtbegin)
        .text(QStringLiteral("end"), h.dtend)
        .text(QStringLiteral("equipment"), h.equipname)
        .text(QStringLiteral("collector"), h.collector)
        .number(QStringLiteral("points"), h.pointnum.trimmed().toLongLong())
        .number(QStringLiteral("samples"), h.samplenum.trimmed().toLongLong())
        .str();
}

void addKind(json::Object &o, const results::KindFigures &f, const QString &suffix)
{
    o.raw(QStringLiteral("set") + suffix, json::textOrNull(f.set))
        .raw(QStringLiteral("upper") + suffix, json::textOrNull(f.upper.text()))
        .raw(QStringLiteral("lower") + suffix, json::textOrNull(f.lower.text()))
        .raw(QStringLiteral("uniformity") + suffix, json::textOrNull(f.uniformity.text()))
        .raw(QStringLiteral("fluctuation") + suffix, json::textOrNull(f.fluctuation.text()))
        .raw(QStringLiteral("spread") + suffix, json::textOrNull(f.spread.text()));
}

QString resultsJson(const storage::RunHeader &header, const QVector<results::PointResult> &points)
{
    const bool wantT = results::typeWantsTemperature(header.equiptype);
    const bool wantH = results::typeWantsHumidity(header.equiptype);
    QStringList items;
    for (const results::PointResult &p : points) {
        json::Object o;
        o.number(QStringLiteral("point"), p.point).number(QStringLiteral("samples"), p.samples);
        if (wantT)
            addKind(o, p.t, QStringLiteral("T"));
        if (wantH)
            addKind(o, p.h, QStringLiteral("H"));
        QStringList channels;
        for (const results::ChannelExtremes &e : p.channels)
            channels << json::Object()
                            .text(QStringLiteral("name"), e.name)
                            .raw(QStringLiteral("max"), json::textOrNull(e.max.text()))
                            .raw(QStringLiteral("min"), json::textOrNull(e.min.text()))
                            .str();
        o.raw(QStringLiteral("channels"), json::array(channels));
        items << o.str();
    }
    return json::Object()
        .text(QStringLiteral("key"), header.dtbegin)
        .text(QStringLiteral("equiptype"), header.equiptype)
        .raw(QStringLiteral("points"), json::array(items))
        .str();
}

// The database must exist: a tool never creates an empty one.
base::Status checkDatabase(const QString &path)
{
    if (storage::isServerUrl(path))
        return {}; // the connection says what is wrong
    const QFileInfo info(path);
    if (!info.exists())
        return base::Status::failure(QStringLiteral("database not found: %1").arg(path));
    if (!info.isFile() || !info.isReadable())
        return base::Status::failure(QStringLiteral("database not readable: %1").arg(path));
    return {};
}

// Opens the database and finds the calibration `key`: empty on success,
// else the reason.
QString openCalibration(const QString &db, const QString &key, storage::SampleReader &reader,
                        storage::RunHeader *header)
{
    if (const base::Status st = checkDatabase(db); !st)
        return st.error;
    if (const base::Status st = reader.open(db); !st)
        return st.error;
    const base::Result<storage::FoundHeader> h = reader.header(key);
    if (!h)
        return h.error;
    if (!h.value.found)
        return QStringLiteral("no calibration with key \"%1\"").arg(key);
    if (const base::Status st = results::checkHeader(h.value.header); !st)
        return st.error;
    *header = h.value.header;
    return QString();
}

} // namespace

std::atomic<bool> &cancelRequested()
{
    static std::atomic<bool> flag{false};
    return flag;
}

std::atomic<bool> &writingFiles()
{
    static std::atomic<bool> flag{false};
    return flag;
}

namespace {
// Marks the time an export keeps files in the temporary folder.
struct WritingFiles
{
    WritingFiles() { writingFiles() = true; }
    ~WritingFiles() { writingFiles() = false; }
    office::Progress progress() const
    {
        office::Progress p;
        p.cancel = &cancelRequested();
        return p;
    }
};

// Takes "NAME VALUE" out of the arguments; false when NAME has no value.
bool takeOption(QStringList &args, const QString &name, QString *value)
{
    const int at = args.indexOf(name);
    if (at < 0)
        return true;
    if (at + 1 >= args.size())
        return false;
    *value = args.takeAt(at + 1);
    args.removeAt(at);
    return true;
}
} // namespace

// Why a certificate is not issued: a standard out of date, and no
// --expired-ok; empty when it may be.
static QString expiredRefusal(const QStringList &problems, bool expiredOk)
{
    if (problems.isEmpty() || expiredOk)
        return QString();
    return problems.join(QLatin1Char(' ')) +
           QStringLiteral(" (--expired-ok issues it with this remark)");
}

// `certificate KEY OUT --layout standard`: numbered in the register (which
// needs the database writable), evaluated under the method kept with the
// calibration, signed by the names given (else those of the certificate in
// force, else the remembered ones). The same content again is a copy of
// the document as issued; other content an amendment.
template <typename Bad, typename Fail>
int standardCertificate(const QString &db, QStringList args, office::Signers signers,
                        bool signersGiven, bool expiredOk, QTextStream &out, QTextStream &err,
                        Bad bad, Fail fail)
{
    QString adoptBy, collector2;
    if (!takeOption(args, QStringLiteral("--adopt-records"), &adoptBy) ||
        !takeOption(args, QStringLiteral("--collector2"), &collector2))
        return bad();
    if (args.size() != 2)
        return bad();
    const QString key = args[0];
    const QString target = QFileInfo(args[1]).absoluteFilePath();
    if (!target.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive) &&
        !target.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return bad();
    storage::SampleReader reader;
    office::CertificateRequest request;
    office::StandardCertificateJob &job = request.job;
    if (const QString why = openCalibration(db, key, reader, &job.calibration.header);
        !why.isEmpty())
        return fail(why);
    const storage::RunHeader &header = job.calibration.header;
    job.calibration.layout = results::ChannelLayout::fromHeader(header);
    base::Result<office::ExportRecords> records = office::readExportRecords(reader, header);
    if (!records)
        return fail(records.error);
    // The register (and a choice to take today's records) lives in the
    // database itself.
    if (const base::Status st = storage::openDatabase(db); !st)
        return fail(st.error);
    if (records.value.isTodays() && !adoptBy.isEmpty()) {
        QStringList serials{header.collector};
        if (!collector2.isEmpty())
            serials << collector2;
        if (const QString missing = office::secondCollectorMissing(job.calibration.layout, serials);
            !missing.isEmpty())
            return fail(missing);
        const base::Result<storage::Snapshot> adopted =
            storage::adoptTodaysRecords(header.dtbegin, serials, adoptBy);
        if (!adopted)
            return fail(adopted.error);
        records = office::readExportRecords(reader, header);
        if (!records)
            return fail(records.error);
    }
    job.records = records.value;
    if (job.records.isTodays())
        return fail(office::todaysRecordsRefusal() + QStringLiteral(" (--adopt-records NAME)"));
    job.standardRemarks = office::standardProblems(job.records.collectors, header.dtbegin);
    if (const QString why = expiredRefusal(job.standardRemarks, expiredOk); !why.isEmpty())
        return fail(why);
    const results::LoadOutcome loaded = results::loadSamples(reader, job.calibration);
    if (!loaded.status)
        return fail(loaded.status.error);
    const base::Result<QString> kept = reader.evaluationSettings(header.dtbegin);
    if (!kept)
        return fail(kept.error);
    request.settings = results::EvaluationSettings::fromJson(kept.value);
    results::centresFromLayout(&request.settings, job.calibration.layout,
                               results::chamberLayout(job.records.equipmentExtra),
                               job.records.locationsA, job.records.locationsB);
    request.settings.method = office::certifiedMethod(request.settings.method);
    request.recorded = results::computeResults(job.calibration);
    for (const QString &gap : office::figureGaps(header, request.recorded))
        err << "orven-report: warning: " << gap << " (left out)\n";
    err.flush();
    if (!signersGiven) {
        const base::Result<storage::Certificate> inForce =
            storage::certificateInForce(header.dtbegin);
        if (!inForce)
            return fail(inForce.error);
        if (!inForce.value.content.isEmpty())
            signers = office::signersOf(inForce.value);
    }
    job.signers = signers;
    office::rememberSigners(signers);
    job.target = target;
    const base::Result<office::CertificatePlan> plan =
        office::planCertificate(request, QDateTime::currentDateTime());
    if (!plan)
        return fail(plan.error);
    // Where the laboratory signs in, a certificate is signed by three
    // operators with their passwords: at the workstation. A copy of one
    // issued needs no new signatures.
    const base::Result<storage::AccessSettings> access = storage::accessSettings();
    if (!access)
        return fail(access.error);
    if (access.value.signInRequired && !plan.value.certificate.isCopy())
        return fail(QStringLiteral("这个实验室的证书须有校准员、核验员、批准人三人的电子签名，"
                                   "请在工作站上出具"));
    const WritingFiles writing;
    const base::Result<QList<storage::IssuedFile>> written =
        office::produceCertificate(request, plan.value, writing.progress());
    if (!written)
        return fail(QString(written.error).replace(QLatin1Char('\n'), QStringLiteral("；")));
    const base::Result<storage::Certificate> issued =
        office::enterCertificate(plan.value, written.value, target);
    if (!issued)
        return fail(issued.error);
    json::Object line;
    line.text(QStringLiteral("number"), issued.value.number)
        .raw(QStringLiteral("copy"),
             issued.value.isCopy() ? QStringLiteral("true") : QStringLiteral("false"))
        .text(QStringLiteral("method"), issued.value.method)
        .text(QStringLiteral("file"), target);
    if (!issued.value.replaces.isEmpty())
        line.text(QStringLiteral("replaces"), issued.value.replaces);
    out << line.str() << "\n";
    out.flush();
    return 0;
}

QString usage();

// The audit trail as JSON lines, or the check of its chain.
int auditCommand(const QString &db, QStringList args, QTextStream &out, QTextStream &err)
{
    const bool verify = args.removeAll(QStringLiteral("--verify")) > 0;
    QString from, to, object;
    for (const auto &[flag, target] : {std::pair<const char *, QString *>{"--from", &from},
                                       {"--to", &to},
                                       {"--object", &object}}) {
        const int i = args.indexOf(QLatin1String(flag));
        if (i < 0)
            continue;
        if (i + 1 >= args.size())
            return 2;
        *target = args.takeAt(i + 1);
        args.removeAt(i);
    }
    auto fail = [&err](const QString &why) {
        err << "orven-report: " << why << "\n";
        err.flush();
        return 1;
    };
    if (!args.isEmpty() || (verify && !(from.isEmpty() && to.isEmpty() && object.isEmpty()))) {
        err << usage();
        err.flush();
        return 2;
    }
    if (const base::Status st = checkDatabase(db); !st)
        return fail(st.error);
    if (const base::Status st = storage::openDatabase(db); !st)
        return fail(st.error);
    if (verify) {
        const base::Result<storage::AuditCheck> check = storage::verifyAudit();
        if (!check)
            return fail(check.error);
        if (!check.value.whole())
            return fail(check.value.said());
        out << check.value.said() << "\n";
        out.flush();
        return 0;
    }
    const base::Result<QList<storage::AuditRow>> rows = storage::auditRows(from, to, object);
    if (!rows)
        return fail(rows.error);
    for (const storage::AuditRow &r : rows.value)
        out << json::Object()
                   .number(QStringLiteral("seq"), r.seq)
                   .text(QStringLiteral("at"), r.at)
                   .text(QStringLiteral("station"), r.station)
                   .text(QStringLiteral("operator"), r.operatorName)
                   .text(QStringLiteral("action"), r.action)
                   .text(QStringLiteral("object"), r.object)
                   .text(QStringLiteral("before"), r.before)
                   .text(QStringLiteral("after"), r.after)
                   .text(QStringLiteral("prev"), r.prev)
                   .text(QStringLiteral("hash"), r.hash)
                   .text(QStringLiteral("digests"), r.digests)
                   .str()
            << "\n";
    out.flush();
    return 0;
}

QString usage()
{
    return QStringLiteral(
               "usage: orven-report [--db FILE] COMMAND [ARGUMENTS]\n"
               "\n"
               "  list                       one JSON object per processed calibration\n"
               "  results KEY                the figures of every calibration point of the\n"
               "                             calibration whose first sample was taken at KEY\n"
               "                             (\"yyyy-MM-dd HH:mm:ss\", as list shows it)\n"
               "  record KEY OUT [--template FILE]\n"
               "                             the calibration record, OUT ending in .docx or .pdf\n"
               "  certificate KEY OUT [--template FILE] [--expired-ok]\n"
               "                             the calibration certificate, .docx or .pdf;\n"
               "                             a standard out of date is refused unless\n"
               "                             --expired-ok (then the certificate says so)\n"
               "  certificate KEY OUT --layout standard [--calibrator NAME] [--checker NAME]\n"
               "              [--approver NAME] [--expired-ok]\n"
               "              [--adopt-records NAME [--collector2 SERIAL]]\n"
               "                             the workstation's own certificate, numbered in\n"
               "                             the register; the same content again is a copy\n"
               "                             of the document as issued (stamped 副本), other\n"
               "                             content an amendment replacing it; a calibration\n"
               "                             processed before records were kept needs\n"
               "                             --adopt-records (who takes today's records)\n"
               "  evaluate KEY [--method NAME] [--window MIN]\n"
               "                             every figure of every point under a method, with\n"
               "                             its uncertainty budget; NAME: jjf1101, gbt5170,\n"
               "                             iec60068, dkd or recorded (or the name the query\n"
               "                             page shows), MIN: the last minutes of each point\n"
               "                             (0: all); without them, as kept with the calibration\n"
               "  raw KEY OUT                the raw-data workbook, OUT ending in .xlsx\n"
               "  custom KEY OUT [--template FILE]\n"
               "                             the custom report filled from test.xls, OUT ending\n"
               "                             in .xls\n"
               "  audit [--from T] [--to T] [--object KEY]\n"
               "                             the audit trail, one JSON object per change (T:\n"
               "                             \"yyyy-MM-dd HH:mm:ss\"; KEY: part of the object's\n"
               "                             name, e.g. a serial number or a calibration key)\n"
               "  audit --verify             checks the whole chain: exit 0 when whole, 1\n"
               "                             naming the first row changed, removed or inserted\n"
               "\n"
               "  --db postgresql://OWNER@HOST/DB station-role NAME\n"
               "                             makes (or sets the password of) the database role\n"
               "                             the stations log in as: it may read and write the\n"
               "                             records, but only read and append to the audit\n"
               "                             trail; the password is read from standard input\n"
               "  migrate --from FILE.db3 --to postgresql://USER@HOST/DB [--station NAME]\n"
               "                             copies a station's database into the\n"
               "                             laboratory's server (records, calibrations with\n"
               "                             their samples); run again, it copies nothing twice\n"
               "\n"
               "  --db FILE     the database to read; without it: %1\n"
               "                (%2; ORVEN_DB=FILE chooses another)\n"
               "  --db postgresql://USER[:PASSWORD]@HOST[:PORT]/DB\n"
               "                the laboratory's server (?host=/folder for a Unix socket)\n"
               "  --template FILE  a template of your own instead of the installed one\n"
               "  --operator NAME  who issues (ORVEN_OPERATOR=NAME too), where the laboratory\n"
               "                signs in: the password is read from standard input\n"
               "  --help        this text\n"
               "\n"
               "Exit status: 0 done, 1 failed (reason on standard error), 2 bad usage.\n")
        .arg(storage::databaseDisplay(storage::databaseLocation().path),
             storage::databaseLocation().why);
}

int run(const QStringList &argsIn, QTextStream &out, QTextStream &err)
{
    QStringList args = argsIn;
    QString db = storage::defaultDatabasePath();
    QString operatorName = qEnvironmentVariable("ORVEN_OPERATOR");
    auto bad = [&] {
        err << usage();
        err.flush();
        return 2;
    };
    auto fail = [&](const QString &reason) {
        // A server named anywhere (--db, migrate --to) is never shown with its password.
        QString text = storage::withoutPassword(reason, db);
        for (const QString &arg : argsIn)
            text = storage::withoutPassword(text, arg.mid(arg.indexOf(QLatin1String("postgres"))));
        err << "orven-report: " << text.replace(QLatin1Char('\n'), QLatin1Char(' ')) << "\n";
        err.flush();
        return 1;
    };
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString opt = args.takeFirst();
        if (opt == QLatin1String("--help")) {
            out << usage();
            out.flush();
            return 0;
        }
        if (opt == QLatin1String("--operator") && !args.isEmpty())
            operatorName = args.takeFirst();
        else if (opt == QLatin1String("--db") && !args.isEmpty())
            db = args.takeFirst();
        else if (opt.startsWith(QLatin1String("--db=")))
            db = opt.mid(5);
        else
            return bad();
    }
    if (args.isEmpty())
        return bad();
    const QString command = args.takeFirst();

    // What changes the register is done by an operator where the
    // laboratory signs in: the name given, the password read from standard
    // input (one line), signed in as at the window.
    if (command == QLatin1String("certificate") && args.contains(QStringLiteral("standard"))) {
        if (const base::Status st = checkDatabase(db); !st)
            return fail(st.error);
        if (const base::Status st = storage::openDatabase(db); !st)
            return fail(st.error);
        const base::Result<storage::AccessSettings> access = storage::accessSettings();
        if (!access)
            return fail(access.error);
        if (access.value.signInRequired) {
            if (operatorName.trimmed().isEmpty())
                return fail(
                    QStringLiteral("这个实验室需要登录：用 --operator 姓名（或 ORVEN_OPERATOR），"
                                   "密码从标准输入读入"));
            QTextStream in(stdin);
            const base::Result<storage::OperatorAccount> who =
                storage::signIn(operatorName, in.readLine());
            if (!who)
                return fail(QStringLiteral("登录失败：") + who.error);
        }
    }

    if (command == QLatin1String("migrate")) {
        QString from, to, station;
        if (!takeOption(args, QStringLiteral("--from"), &from) ||
            !takeOption(args, QStringLiteral("--to"), &to) ||
            !takeOption(args, QStringLiteral("--station"), &station) || !args.isEmpty() ||
            from.isEmpty() || !storage::isServerUrl(to))
            return bad();
        if (const base::Status st = checkDatabase(from); !st)
            return fail(st.error);
        if (station.isEmpty())
            station = storage::stationName();
        const base::Result<storage::MigrationSummary> done =
            storage::migrateToServer(from, to, station, [&](const QString &what, int n, int total) {
                err << "orven-report: " << what << " (" << n << "/" << total << ")\n";
                err.flush();
            });
        if (!done)
            return fail(done.error);
        const storage::MigrationSummary &m = done.value;
        out << json::Object()
                   .text(QStringLiteral("station"), station)
                   .raw(QStringLiteral("calibrations"), QString::number(m.calibrations))
                   .raw(QStringLiteral("calibrationsAlreadyThere"),
                        QString::number(m.calibrationsThere))
                   .raw(QStringLiteral("samples"), QString::number(m.samples))
                   .raw(QStringLiteral("samplesOutsideCalibrations"), QString::number(m.outside))
                   .raw(QStringLiteral("collectors"), QString::number(m.collectors))
                   .raw(QStringLiteral("equipment"), QString::number(m.equipment))
                   .raw(QStringLiteral("company"), QString::number(m.company))
                   .raw(QStringLiteral("stationRows"), QString::number(m.stationRows))
                   .raw(QStringLiteral("kept"), QString::number(m.kept))
                   .str()
            << "\n";
        out.flush();
        return 0;
    }
    if (command == QLatin1String("audit"))
        return auditCommand(db, args, out, err);
    if (command == QLatin1String("station-role")) {
        if (args.size() != 1 || !storage::isServerUrl(db))
            return bad();
        QTextStream in(stdin);
        if (const base::Status st = storage::grantStationRole(db, args.first(), in.readLine()); !st)
            return fail(st.error);
        out << QStringLiteral("数据库角色 %1 可以读写工作站的记录，审计记录只能读取和追加\n")
                   .arg(args.first());
        out.flush();
        return 0;
    }
    if (command == QLatin1String("list")) {
        if (!args.isEmpty())
            return bad();
        if (const base::Status st = checkDatabase(db); !st)
            return fail(st.error);
        storage::SampleReader reader;
        if (const base::Status st = reader.open(db); !st)
            return fail(st.error);
        const base::Result<QList<storage::RunHeader>> headers = reader.headers();
        if (!headers)
            return fail(headers.error);
        for (const storage::RunHeader &h : headers.value) {
            const base::Result<storage::Rows> issued = reader.certificates(h.dtbegin);
            if (!issued)
                return fail(issued.error);
            QStringList certificates;
            for (const storage::Row &c : issued.value) {
                json::Object o;
                o.text(QStringLiteral("number"), c.value(0))
                    .number(QStringLiteral("prints"), c.value(1).toLongLong())
                    .text(QStringLiteral("method"), c.value(2))
                    .text(QStringLiteral("layout"), c.value(3))
                    .text(QStringLiteral("issued"), c.value(4));
                // An amendment names what it replaced; a replaced one is void.
                if (!c.value(5).isEmpty())
                    o.text(QStringLiteral("replaces"), c.value(5));
                if (!c.value(6).isEmpty())
                    o.text(QStringLiteral("replacedBy"), c.value(6));
                o.raw(QStringLiteral("inForce"),
                      c.value(6).isEmpty() ? QStringLiteral("true") : QStringLiteral("false"));
                certificates << o.str();
            }
            QString line = headerLine(h);
            line.chop(1);
            out << line << ", \"certificates\": " << json::array(certificates) << "}\n";
        }
        out.flush();
        return 0;
    }
    if (command == QLatin1String("results")) {
        if (args.size() != 1)
            return bad();
        storage::SampleReader reader;
        storage::RunHeader header;
        if (const QString why = openCalibration(db, args.first(), reader, &header); !why.isEmpty())
            return fail(why);
        const results::Computed c = results::computeFromReader(reader, header);
        if (!c.status)
            return fail(c.status.error);
        out << resultsJson(header, c.points) << "\n";
        out.flush();
        return 0;
    }
    if (command == QLatin1String("evaluate")) {
        QString methodText, windowText;
        if (!takeOption(args, QStringLiteral("--method"), &methodText) ||
            !takeOption(args, QStringLiteral("--window"), &windowText) || args.size() != 1)
            return bad();
        results::Method method = results::Method::Recorded;
        if (!methodText.isEmpty() && !results::methodFromText(methodText, &method))
            return bad();
        bool windowOk = true;
        const int window = windowText.isEmpty() ? -1 : windowText.toInt(&windowOk);
        if (!windowOk || (!windowText.isEmpty() && window < 0))
            return bad();
        storage::SampleReader reader;
        results::Calibration calibration;
        if (const QString why = openCalibration(db, args.first(), reader, &calibration.header);
            !why.isEmpty())
            return fail(why);
        calibration.layout = results::ChannelLayout::fromHeader(calibration.header);
        if (const results::LoadOutcome o = results::loadSamples(reader, calibration); !o.status)
            return fail(o.status.error);
        const base::Result<QString> kept = reader.evaluationSettings(calibration.header.dtbegin);
        if (!kept)
            return fail(kept.error);
        results::EvaluationSettings settings = results::EvaluationSettings::fromJson(kept.value);
        if (!methodText.isEmpty())
            settings.method = method;
        if (window >= 0)
            settings.windowMinutes = window;
        const base::Result<office::ExportRecords> records =
            office::readExportRecords(reader, calibration.header);
        if (!records)
            return fail(records.error);
        results::centresFromLayout(&settings, calibration.layout,
                                   results::chamberLayout(records.value.equipmentExtra),
                                   records.value.locationsA, records.value.locationsB);
        const results::Evaluation e =
            results::evaluate(calibration, results::computeResults(calibration),
                              office::standardDataOf(records.value, calibration.layout), settings);
        out << evaluationJson(calibration.header, e) << "\n";
        out.flush();
        return 0;
    }
    const bool expiredOk = command == QLatin1String("certificate") &&
                           args.removeAll(QStringLiteral("--expired-ok")) > 0;
    if (command == QLatin1String("certificate") && args.contains(QStringLiteral("--layout"))) {
        QString layout;
        office::Signers signers = office::rememberedSigners();
        const bool signersGiven = args.contains(QStringLiteral("--calibrator")) ||
                                  args.contains(QStringLiteral("--checker")) ||
                                  args.contains(QStringLiteral("--approver"));
        if (!takeOption(args, QStringLiteral("--layout"), &layout) ||
            !takeOption(args, QStringLiteral("--calibrator"), &signers.calibrator) ||
            !takeOption(args, QStringLiteral("--checker"), &signers.checker) ||
            !takeOption(args, QStringLiteral("--approver"), &signers.approver))
            return bad();
        if (layout == QLatin1String("standard"))
            return standardCertificate(db, args, signers, signersGiven, expiredOk, out, err, bad,
                                       fail);
        if (layout != QLatin1String("bookmark"))
            return bad();
    }
    if (command == QLatin1String("record") || command == QLatin1String("certificate")) {
        QString templatePath;
        if (!takeOption(args, QStringLiteral("--template"), &templatePath))
            return bad();
        if (args.size() != 2)
            return bad();
        const QString key = args[0];
        const QString target = args[1];
        if (!target.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive) &&
            !target.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
            return bad();
        const office::DocumentKind kind = command == QLatin1String("record")
                                              ? office::DocumentKind::Record
                                              : office::DocumentKind::Certificate;
        if (templatePath.isEmpty()) {
            templatePath = office::findTemplate(office::templateName(kind));
            if (templatePath.isEmpty())
                return fail(QStringLiteral("template not found: %1")
                                .arg(office::expectedTemplatePath(office::templateName(kind))));
        }
        storage::SampleReader reader;
        storage::RunHeader header;
        if (const QString why = openCalibration(db, key, reader, &header); !why.isEmpty())
            return fail(why);
        office::DocumentJob job;
        job.kind = kind;
        job.templatePath = templatePath;
        job.target = target;
        job.calibration.header = header;
        job.calibration.layout = results::ChannelLayout::fromHeader(header);
        const base::Result<office::ExportRecords> records =
            office::readExportRecords(reader, header);
        if (!records)
            return fail(records.error);
        job.sources = records.value.sources;
        const QString missing = office::missingRecords(kind, header, job.sources);
        if (!missing.isEmpty())
            return fail(missing.section(QLatin1Char('\n'), 0, 0));
        if (kind == office::DocumentKind::Certificate) {
            const QString why = expiredRefusal(
                office::standardProblems(records.value.collectors, header.dtbegin), expiredOk);
            if (!why.isEmpty())
                return fail(why);
        }
        if (records.value.isTodays())
            err << "orven-report: note: " << office::todaysRecordsNote() << "\n";
        const results::LoadOutcome loaded = results::loadSamples(reader, job.calibration);
        if (!loaded.status)
            return fail(loaded.status.error);
        job.points = results::computeResults(job.calibration);
        for (const QString &gap : office::figureGaps(header, job.points))
            err << "orven-report: warning: " << gap << "\n";
        err.flush();
        const WritingFiles writing;
        const base::Status written = office::writeDocument(job, writing.progress());
        if (!written)
            return fail(QString(written.error).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        return 0;
    }
    if (command == QLatin1String("raw") || command == QLatin1String("custom")) {
        const bool custom = command == QLatin1String("custom");
        QString templatePath;
        if (!takeOption(args, QStringLiteral("--template"), &templatePath) ||
            (!custom && !templatePath.isEmpty()))
            return bad();
        if (args.size() != 2)
            return bad();
        const QString key = args[0];
        const QString target = QFileInfo(args[1]).absoluteFilePath();
        if (!target.endsWith(custom ? QLatin1String(".xls") : QLatin1String(".xlsx"),
                             Qt::CaseInsensitive))
            return bad();
        if (custom && templatePath.isEmpty()) {
            templatePath = office::findTemplate(QStringLiteral("test.xls"));
            if (templatePath.isEmpty())
                return fail(QStringLiteral("template not found: %1")
                                .arg(office::expectedTemplatePath(QStringLiteral("test.xls"))));
        }
        storage::SampleReader reader;
        storage::RunHeader header;
        if (const QString why = openCalibration(db, key, reader, &header); !why.isEmpty())
            return fail(why);
        base::Status written;
        const WritingFiles writing;
        if (!custom) {
            office::RawWorkbookJob job;
            job.target = target;
            job.calibration.header = header;
            job.calibration.layout = results::ChannelLayout::fromHeader(header);
            const results::LoadOutcome loaded = results::loadSamples(reader, job.calibration);
            if (!loaded.status)
                return fail(loaded.status.error);
            job.points = results::computeResults(job.calibration);
            const base::Result<storage::FoundSnapshot> kept = reader.snapshot(header.dtbegin);
            if (!kept)
                return fail(kept.error);
            job.equipment = kept.value.snapshot.equipmentExtra;
            job.locationsA = kept.value.snapshot.locationsA;
            job.locationsB = kept.value.snapshot.locationsB;
            written = office::writeRawWorkbook(job, writing.progress());
        } else {
            office::CustomReportJob job;
            job.header = header;
            job.templatePath = templatePath;
            job.target = target;
            const base::Result<office::ExportRecords> records =
                office::readExportRecords(reader, header);
            if (!records)
                return fail(records.error);
            job.equipment = records.value.sources.equipment;
            job.collector = records.value.sources.collector;
            job.channelsA = records.value.channelsA;
            job.channelsB = records.value.channelsB;
            written = office::writeCustomReport(job, writing.progress());
        }
        if (!written)
            return fail(written.error);
        return 0;
    }
    return bad();
}

} // namespace report
