// loadsim: plays one programmable DC electronic load for tests and `make run`.

#include "Instrument.h"
#include "LineChannel.h"
#include "Misbehaviour.h"
#include "StdioDevice.h"
#include "TcpFrontend.h"
#include "WireLog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSerialPort>
#include <QTextStream>

#include <cmath>

namespace {

// Help text set as the application description, so --help prints it with the option list; it
// documents the commands and the misbehaviour rules the channels apply.
const char kDescription[] =
    "Simulated programmable DC electronic load (test tool, not part of the product).\n"
    "\n"
    "Reads one command line at a time (ending in \"\\n\"; a \"\\r\" before it is ignored),\n"
    "answers each query with one line ending in \"\\n\" and answers nothing to settings.\n"
    "Headers are matched without regard to case. Every setting is stored and read back\n"
    "by its query; the input (\"INP ON|OFF|PAUSE\") switches the load on a source of\n"
    "--source-volt behind --source-res, so the readings follow the function (CC, CV, CR,\n"
    "CP, CCD) and its set values. \"MEAS:ALL:INFO?\" answers\n"
    "volt,curr,pow,OVP,OCP,OPP with ON for a tripped protection. A protection trips\n"
    "when a reading passes its limit (VOLT:PROT, CURR:PROT, POW:PROT); the input then\n"
    "goes off and the trip stays until the input is switched on again.\n"
    "Battery mode (\"MODE 6\" for 85/86 models, \"MODE 4\" for 15/30/60 models): \"INP ON\"\n"
    "starts a test on a full battery of --battery-ah, discharging at \"BAT\" A; it ends\n"
    "with \"BAT:STAT?\" 2 (success) when an enabled cut-off (BAT:VEN/VST, BAT:CEN/CST,\n"
    "BAT:TEN/TIM) is reached, 3 (failure) when the battery runs flat first or a\n"
    "protection trips; \"BAT:ALL?\" answers volt,curr,Ah,Wh,seconds. \"FUNC <n>\" returns\n"
    "to static mode (MODE 0).\n"
    "List memory: LIST:MODE/STEP/CYCle/INDex/VOLTage/CURRent/TIMEr are stored,\n"
    "\"LIST:LOAD\" loads them (\"LIST:LOAD?\" ON); in manual or extern mode each\n"
    "\"LIST:TRIG\" moves to the next step, whose first value (LIST:VOLTage) is drawn\n"
    "as current while the input is on; \"INP OFF\" or \"FUNC\" stops it.\n"
    "\n"
    "Simulator-only commands:\n"
    "  SIM:TRIP OVP[,OCP,OPP] | NONE  trip protections (kept until NONE); SIM:TRIP?\n"
    "  SIM:LOCAL 1|0                  front panel in local mode: SYST:REM? answers 0\n"
    "  SIM:SOURCE <volts>             change the source voltage; SIM:SOURCE?\n"
    "  SIM:BAT FAIL                   end a running battery test with failure\n"
    "\n"
    "Misbehaviour for tests, on the instrument channels (TCP client and serial port):\n"
    "set by the options below, changed at run time by these commands (typed into the\n"
    "control channel, see below, so that a test can link and identify first):\n"
    "  SIM:FLOOD <rate> | OFF         flood at <rate> bytes/s, 0: full speed (--flood)\n"
    "  SIM:FLOOD:TEXT <text>          what the flood repeats (--flood-text)\n"
    "  SIM:SILENCE <secs>             answer no query for <secs> s from now; 0 ends it\n"
    "  SIM:DELAY <ms>                 every reply <ms> late, 0: not late (--delay)\n"
    "  SIM:BYTEWISE <ms> | OFF        replies one byte at a time (--bytewise)\n"
    "  SIM:ANSWER <query>=<text>      answer <query> with <text> (--answer)\n"
    "  SIM:ANSWER <query>             answer <query> normally again\n"
    "  SIM:ANSWER:ONCE <query>=<text> answer only the next such query with <text>\n"
    "                                 (replacing once-answers still pending for it)\n"
    "  SIM:DELAY:ONCE <query>=<ms>    the next such query answered <ms> late; each\n"
    "                                 delays one more (--delay-once)\n"
    "  SIM:LOSEEND:ONCE <query>       the next such query's reply leaves without its\n"
    "                                 \"\\n\", glued to the next line sent; each\n"
    "                                 takes the end of one more (--lose-end-once)\n"
    "  SIM:SAY <text>                 send <text> at once, unsolicited\n"
    "  SIM:DROP <secs>                close the TCP connection and take no new one\n"
    "                                 for <secs> s (the port is listened on again)\n"
    "A refused value is reported on stderr as \"loadsim: <channel>: ...\" and changes\n"
    "nothing. In every <text> (these commands, --answer, --answer-once, --flood-text)\n"
    "\\n \\r \\t \\\\ and \\xHH are decoded; a \"\\n\" is appended unless the text\n"
    "already ends with one or ends with \\c (no newline). A command's argument loses\n"
    "its leading and trailing blanks: write \\x20 for them. <query> is a query header\n"
    "such as MEAS:VOLT? or *ODN?, matched without regard to case.\n"
    "A <text> of just \\c answers nothing at all. --answer-once, --delay-once and\n"
    "--lose-end-once act from the very first query of the run, before a test could\n"
    "type a command.\n"
    "Replies leave in the order of their queries (a late one holds back those after\n"
    "it); neither an unsolicited line nor the flood cuts into a reply. The flood\n"
    "goes out in whole repetitions of its text (so replies land between them) and\n"
    "waits while 256 KB of it are still unsent.\n"
    "\n"
    "Standard input is a control channel that shares the instrument: any command\n"
    "(simulator-only ones included) typed there is applied and answered on standard\n"
    "output, never misbehaving, and logged with the channel \"stdin\".\n"
    "\n"
    "Prints \"loadsim ready\" on stdout once listening and the serial device is open.";

// An option left unset returns true and leaves *out at the caller's default; a set one must parse
// as a decimal int of at least min, otherwise a message names the option and false is returned.
bool intValue(const QCommandLineParser &p, const QString &name, int min, int *out)
{
    if (!p.isSet(name))
        return true;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < min) {
        QTextStream(stderr) << "loadsim: --" << name << " needs a whole number of at least " << min << '\n';
        return false;
    }
    *out = v;
    return true;
}

// Same rules as intValue for doubles, and non-finite values such as NaN or infinity are also
// rejected.
bool doubleValue(const QCommandLineParser &p, const QString &name, double min, double *out)
{
    if (!p.isSet(name))
        return true;
    bool ok = false;
    const double v = p.value(name).toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < min) {
        QTextStream(stderr) << "loadsim: --" << name << " needs a number of at least " << min << '\n';
        return false;
    }
    *out = v;
    return true;
}

// --flood-text, --silence, --silence-after, --answer, --answer-once, --delay-once and --lose-end-once.
bool misbehaviourOptions(const QCommandLineParser &p, Misbehaviour *mis)
{
    QString error;
    if (p.isSet(QStringLiteral("flood-text"))) {
        QByteArray text;
        // An empty decoded text can only come from "\c"; decodeText then leaves error empty, so
        // the message says "empty".
        if (!Misbehaviour::decodeText(p.value(QStringLiteral("flood-text")), &text, &error) || text.isEmpty()) {
            QTextStream(stderr) << "loadsim: --flood-text: " << (error.isEmpty() ? QStringLiteral("empty") : error)
                                << '\n';
            return false;
        }
        mis->floodText = text;
    }
    // silence is used only when --silence is set.
    double silence = 0;
    // Default 0 makes --silence alone start with the very first counted query.
    int silenceAfter = 0;
    if (!doubleValue(p, QStringLiteral("silence"), 0, &silence)
        || !intValue(p, QStringLiteral("silence-after"), 0, &silenceAfter))
        return false;
    // --silence-after only sets where a --silence starts, so alone it is refused.
    if (p.isSet(QStringLiteral("silence-after")) && !p.isSet(QStringLiteral("silence"))) {
        QTextStream(stderr) << "loadsim: --silence-after needs --silence\n";
        return false;
    }
    // Same bound as the run-time SIM:SILENCE command.
    if (silence > 1e9) {
        QTextStream(stderr) << "loadsim: --silence is too long\n";
        return false;
    }
    // Armed, not started: takeReply starts the silence at query silenceAfter+1.
    if (p.isSet(QStringLiteral("silence")))
        mis->armSilence(silence, silenceAfter);
    // Lasting answers: a later one for the same query replaces the earlier.
    for (const QString &assignment : p.values(QStringLiteral("answer"))) {
        QByteArray header, text;
        bool hasText = false;
        // needText is true, so each --answer needs the '='; removing an answer exists only as the
        // run-time command.
        if (!Misbehaviour::parseAnswer(assignment, true, &header, &text, &hasText, &error)) {
            QTextStream(stderr) << "loadsim: --answer " << error << '\n';
            return false;
        }
        mis->setAnswer(header, text, false);
    }
    // Queue keeps every occurrence, so e.g. twice "*IDN?=\c" leaves the first two *IDN? queries
    // unanswered.
    for (const QString &assignment : p.values(QStringLiteral("answer-once"))) {
        QByteArray header, text;
        bool hasText = false;
        if (!Misbehaviour::parseAnswer(assignment, true, &header, &text, &hasText, &error)) {
            QTextStream(stderr) << "loadsim: --answer-once " << error << '\n';
            return false;
        }
        mis->setAnswer(header, text, true, Misbehaviour::Queue);
    }
    // Each occurrence appends one more delay for that query, used in the order given.
    for (const QString &assignment : p.values(QStringLiteral("delay-once"))) {
        QByteArray header;
        int ms = 0;
        if (!Misbehaviour::parseDelay(assignment, &header, &ms, &error)) {
            QTextStream(stderr) << "loadsim: --delay-once " << error << '\n';
            return false;
        }
        mis->addDelayOnce(header, ms);
    }
    // Each occurrence raises that query's count by one.
    for (const QString &query : p.values(QStringLiteral("lose-end-once"))) {
        QByteArray header;
        if (!Misbehaviour::parseQuery(query, &header, &error)) {
            QTextStream(stderr) << "loadsim: --lose-end-once " << error << '\n';
            return false;
        }
        mis->addLoseEndOnce(header);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must exist before the parser processes the arguments and before the channels, timers and
    // server that rely on its event loop.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("loadsim"));

    QCommandLineParser p;
    p.setApplicationDescription(QString::fromLatin1(kDescription));
    p.addHelpOption();
    // Each entry gives the name, the help text and, when a value is taken, the value name; --model
    // alone also has a default value.
    p.addOptions({
        {QStringLiteral("tcp"), QStringLiteral("Listen on 127.0.0.1:<port> (0 picks a free port, printed as "
                                               "\"loadsim: listening on 127.0.0.1:<port>\"). One client at a "
                                               "time: a new connection replaces the old one."),
         QStringLiteral("port")},
        {QStringLiteral("serial"), QStringLiteral("Open the serial device <path> (e.g. one end of a socat pty "
                                                  "pair), 115200 8N1."),
         QStringLiteral("path")},
        {QStringLiteral("model"), QStringLiteral("Model identifier (default KTR8548); \"*IDN?\" and \"*ODN?\" "
                                                 "answer \"Darvik,<model>,SIM000001,V1.00\"."),
         QStringLiteral("name"), QStringLiteral("KTR8548")},
        {QStringLiteral("idn"), QStringLiteral("Answer \"*IDN?\" with <text> instead."), QStringLiteral("text")},
        {QStringLiteral("odn"), QStringLiteral("Answer \"*ODN?\" with <text> instead."), QStringLiteral("text")},
        {QStringLiteral("log"), QStringLiteral("Write every received line to <file> as \"<ISO time with ms> "
                                               "<tcp|serial> <line>\" (line ending removed, control characters "
                                               "and backslash as \\xHH), flushed per line."),
         QStringLiteral("file")},
        {QStringLiteral("time-scale"), QStringLiteral("Simulated seconds per real second for the battery test "
                                                      "(default 1)."),
         QStringLiteral("k")},
        {QStringLiteral("source-volt"), QStringLiteral("Open-circuit voltage of the source (default 12)."),
         QStringLiteral("volts")},
        {QStringLiteral("source-res"), QStringLiteral("Internal resistance of the source (default 0.05)."),
         QStringLiteral("ohms")},
        {QStringLiteral("battery-ah"), QStringLiteral("Capacity of the simulated battery (default 2)."),
         QStringLiteral("ah")},
        {QStringLiteral("parallel-units"), QStringLiteral("\"PAR:NUM?\" answer while parallel operation is on "
                                                          "(default 2; 1 while off)."),
         QStringLiteral("n")},
        {QStringLiteral("trip"), QStringLiteral("Protections tripped from the start, e.g. OVP or OCP,OPP; kept "
                                                "until \"SIM:TRIP NONE\"."),
         QStringLiteral("list")},
        {QStringLiteral("local"), QStringLiteral("Report local mode: \"SYST:REM?\" always answers \"0\" (as "
                                                 "\"SIM:LOCAL 1\")."),},
        {QStringLiteral("silent"), QStringLiteral("Never answer a query (commands are still read, logged and "
                                                  "applied).")},
        {QStringLiteral("silent-after"), QStringLiteral("Answer only the first <n> queries of the run, then "
                                                        "none."),
         QStringLiteral("n")},
        {QStringLiteral("delay"), QStringLiteral("Send every reply <ms> after its command was read (commands "
                                                 "keep being handled meanwhile)."),
         QStringLiteral("ms")},
        {QStringLiteral("split"), QStringLiteral("Send every reply in two pieces <ms> apart: the first half of "
                                                 "its bytes (at least one), then the rest."),
         QStringLiteral("ms")},
        {QStringLiteral("drop-after"), QStringLiteral("TCP only: close the connection after its <n>-th command "
                                                      "line (once that line's reply has left); counted per "
                                                      "connection, later lines are ignored."),
         QStringLiteral("n")},
        {QStringLiteral("flood"), QStringLiteral("Send unsolicited bytes on the instrument channels all the time, "
                                                 "<rate> bytes per second; 0: as fast as the peer takes them."),
         QStringLiteral("rate")},
        {QStringLiteral("flood-text"), QStringLiteral("What the flood repeats (default a 64-byte line: \"FLOOD\" "
                                                      "repeated, then \"\\n\")."),
         QStringLiteral("text")},
        {QStringLiteral("silence"), QStringLiteral("Answer no query for <secs> seconds (commands are still read, "
                                                   "logged and applied), then answer normally again. The silence "
                                                   "starts with the first query after --silence-after."),
         QStringLiteral("secs")},
        {QStringLiteral("silence-after"), QStringLiteral("Answer the first <n> queries of the run before the "
                                                         "--silence (default 0)."),
         QStringLiteral("n")},
        {QStringLiteral("bytewise"), QStringLiteral("Send every reply one byte at a time, <ms> apart (with "
                                                    "--split the pause where the reply is cut is the split's)."),
         QStringLiteral("ms")},
        {QStringLiteral("answer"), QStringLiteral("Answer the query <query> with <text> instead of its reply, "
                                                  "e.g. \"MEAS:VOLT?=nan\"; repeatable."),
         QStringLiteral("query=text")},
        {QStringLiteral("answer-once"), QStringLiteral("Answer the next query <query> with <text> (\\c: nothing at "
                                                       "all), then normally again; repeatable: each occurrence "
                                                       "answers one more of the next such queries, in the order "
                                                       "given, e.g. twice \"*IDN?=\\c\" ignores the first two."),
         QStringLiteral("query=text")},
        {QStringLiteral("delay-once"), QStringLiteral("Answer the next query <query> <ms> later than otherwise "
                                                      "(replies after it wait behind it); repeatable: each "
                                                      "occurrence delays one more of the next such queries."),
         QStringLiteral("query=ms")},
        {QStringLiteral("lose-end-once"), QStringLiteral("Send the next reply to <query> without its \"\\n\", so "
                                                         "that the next line sent is glued to it (as a byte lost on "
                                                         "a serial line); repeatable: each occurrence takes the end "
                                                         "of one more of the next such replies."),
         QStringLiteral("query")},
    });
    // Handles --help and unknown options itself, ending the process before the code below runs.
    p.process(app);

    // Instrument settings whose option is unset keep the values InstrumentOptions starts with,
    // since intValue and doubleValue write only set options.
    InstrumentOptions io;
    io.model = p.value(QStringLiteral("model"));
    io.idn = p.value(QStringLiteral("idn"));
    io.odn = p.value(QStringLiteral("odn"));
    io.local = p.isSet(QStringLiteral("local"));
    // One Misbehaviour on the stack serves every channel and lives until exec returns.
    Misbehaviour mis;
    // --silent is a flag; the other Misbehaviour fields are filled by the chain below and by
    // misbehaviourOptions.
    mis.silent = p.isSet(QStringLiteral("silent"));
    // -1 stands for no --tcp; intValue leaves it there when the option is absent.
    int tcpPort = -1;
    // The && chain stops at the first bad option, so only that one is reported. --drop-after and
    // --bytewise need at least 1, --battery-ah a positive capacity, and the others at least 0.
    bool ok = intValue(p, QStringLiteral("tcp"), 0, &tcpPort)
              && doubleValue(p, QStringLiteral("time-scale"), 0, &io.timeScale)
              && doubleValue(p, QStringLiteral("source-volt"), 0, &io.sourceVolt)
              && doubleValue(p, QStringLiteral("source-res"), 0, &io.sourceRes)
              && doubleValue(p, QStringLiteral("battery-ah"), 1e-6, &io.batteryAh)
              && intValue(p, QStringLiteral("parallel-units"), 0, &io.parallelUnits)
              && intValue(p, QStringLiteral("silent-after"), 0, &mis.silentAfter)
              && intValue(p, QStringLiteral("delay"), 0, &mis.delayMs)
              && intValue(p, QStringLiteral("split"), 0, &mis.splitMs)
              && intValue(p, QStringLiteral("drop-after"), 1, &mis.dropAfter)
              && intValue(p, QStringLiteral("bytewise"), 1, &mis.bytewiseMs)
              && intValue(p, QStringLiteral("flood"), 0, &mis.floodRate);
    // Option errors exit with 2; failing to open the log, the port or the serial device below
    // exits with 1.
    if (!ok)
        return 2;
    if (!misbehaviourOptions(p, &mis))
        return 2;
    // intValue has no upper limit, so the port range is checked here, before the quint16 cast.
    if (tcpPort > 65535) {
        QTextStream(stderr) << "loadsim: --tcp port out of range\n";
        return 2;
    }
    // A bad --trip list ends the run like any other bad option.
    if (p.isSet(QStringLiteral("trip")) && !Instrument::parseTrips(p.value(QStringLiteral("trip")), &io.trips)) {
        QTextStream(stderr) << "loadsim: --trip takes OVP, OCP, OPP separated by commas\n";
        return 2;
    }
    const QString serialPath = p.value(QStringLiteral("serial"));
    // The control channel alone is not enough: at least one instrument channel is required.
    if (tcpPort < 0 && serialPath.isEmpty()) {
        QTextStream(stderr) << "loadsim: give --tcp and/or --serial (see --help)\n";
        return 2;
    }

    WireLog log;
    const QString logPath = p.value(QStringLiteral("log"));
    // Without --log the WireLog stays unopened, but it is passed to every channel either way.
    if (!logPath.isEmpty() && !log.open(logPath)) {
        QTextStream(stderr) << "loadsim: cannot write the log " << logPath << '\n';
        return 1;
    }
    // Built only after every option has passed, from the completed options.
    Instrument instrument(io);
    QTextStream out(stdout);

    // Created even without --tcp, so dropFor is always connected; its m_port then stays 0, and
    // SIM:DROP does nothing.
    TcpFrontend tcp(&instrument, &log, &mis);
    if (tcpPort >= 0) {
        QString error;
        if (!tcp.listen(quint16(tcpPort), &error)) {
            QTextStream(stderr) << "loadsim: cannot listen on 127.0.0.1:" << tcpPort << ": " << error << '\n';
            return 1;
        }
        // tcp.port() reports the bound port, so with --tcp 0 this prints the port that was picked.
        out << "loadsim: listening on 127.0.0.1:" << tcp.port() << '\n';
    }

    QSerialPort serial;
    if (!serialPath.isEmpty()) {
        serial.setPortName(serialPath);
        // Opened before any channel is attached, so a failure exits with 1 before "loadsim ready"
        // is printed.
        if (!serial.open(QIODevice::ReadWrite)) {
            QTextStream(stderr) << "loadsim: cannot open " << serialPath << ": " << serial.errorString() << '\n';
            return 1;
        }
        // The line settings are applied to the device once it is open.
        serial.setBaudRate(QSerialPort::Baud115200);
        serial.setDataBits(QSerialPort::Data8);
        serial.setParity(QSerialPort::NoParity);
        serial.setStopBits(QSerialPort::OneStop);
        serial.setFlowControl(QSerialPort::NoFlowControl);
        // Owned by app; as a Serial channel it misbehaves like TCP, but dropAfter applies only to
        // Tcp.
        new LineChannel(&serial, LineChannel::Serial, &instrument, &log, &mis, &app);
        out << "loadsim: serial " << serialPath << '\n';
    }

    // Control channel: lines typed into standard input, answered on standard
    // output, logged as "stdin", never misbehaving; its SIM:* misbehaviour
    // commands change the instrument channels.
    StdioDevice stdio;
    // Parented to app like the serial channel, so both live as long as the application object.
    new LineChannel(&stdio, LineChannel::Control, &instrument, &log, &mis, &app);

    // Qt::endl flushes, so this line, and the lines written before it with a plain "\n", reach a
    // reader that waits for it.
    out << "loadsim ready" << Qt::endl;
    // From here on everything runs from the event loop: readyRead, timers and new connections.
    return app.exec();
}
