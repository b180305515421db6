// The instrument simulator, driven over TCP on loopback and over a pty pair.

#include "LoadSim.h"
#include "ModelTable.h"
#include "ReplyRules.h"
#include "TestProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTest>

#include <cstring>

namespace {

// How long a reply that must come is waited for.
constexpr int kReplyWaitMs = 30000;

// A line-oriented client on a socket or a serial port.
class LineClient
{
public:
    // Holds the device without owning it. m_buf collects bytes that have been read but not yet
    // handed out, so whatever is left over from one read is kept for the next readLine, readBytes
    // or take.
    explicit LineClient(QIODevice *dev) : m_dev(dev) {}

    // Writes the command as given, adding no newline, then waits up to a second for it to leave,
    // so any timing a caller measures starts with the bytes already sent.
    void send(const QByteArray &cmd)
    {
        m_dev->write(cmd);
        flush();
    }

    // Everything that arrives within `ms`.
    QByteArray readFor(int ms)
    {
        // Keeps reading until the whole span is over, even when data came early, so it can show
        // that nothing at all arrived. Each wait is at least 1 ms, so a nearly spent span never
        // becomes a zero-length wait.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            m_dev->waitForReadyRead(int(qMax<qint64>(1, ms - t.elapsed())));
            m_buf += m_dev->readAll();
        }
        // take() also returns bytes buffered by earlier calls, so a reply left over from a
        // previous query shows up here as well.
        return take();
    }

    // One reply line (with its "\n"), or an empty text after `timeoutMs`.
    // The default is only how long a reply that must come is waited for: a
    // loaded machine may take seconds; a check that none comes passes its own.
    QByteArray query(const QByteArray &cmd, int timeoutMs = kReplyWaitMs)
    {
        // A reply that never comes is returned as an empty text rather than a failure, so callers
        // compare against QByteArray() to check for silence.
        send(cmd);
        return readLine(timeoutMs);
    }

    // Returns the first full line in the buffer, which may have arrived during an earlier call;
    // bytes after that newline stay buffered. Example: with "1\n5\n" buffered, the first call
    // returns "1\n" and the second returns "5\n" without touching the device.
    QByteArray readLine(int timeoutMs = kReplyWaitMs)
    {
        QElapsedTimer t;
        t.start();
        while (!m_buf.contains('\n') && t.elapsed() < timeoutMs) {
            m_dev->waitForReadyRead(10);
            m_buf += m_dev->readAll();
        }
        // When time runs out before a newline, the partial bytes stay in m_buf and appear at the
        // front of a later read.
        const int nl = m_buf.indexOf('\n');
        if (nl < 0)
            return {};
        const QByteArray line = m_buf.left(nl + 1);
        m_buf.remove(0, nl + 1);
        return line;
    }

    // Sends a query whose reply comes cut in two: what came before the piece
    // that ends the line, and how long after the query that piece came.
    // Empty texts when no whole line came. The time is taken from the query,
    // not from the first piece: the first piece may be seen late when this
    // process is held up, which would shorten a gap between the pieces, but
    // the last piece cannot be seen before it was sent.
    struct Cut
    {
        // head is everything received before the piece that holds the newline; tail is that whole
        // piece, so it can be longer than "\n".
        QByteArray head, tail;
        // Milliseconds from just before the send to the moment the tail was seen.
        qint64 tailMs = 0;
    };
    Cut queryCut(const QByteArray &cmd, int timeoutMs = kReplyWaitMs)
    {
        // Reads the device directly and never looks at m_buf, so bytes buffered by an earlier call
        // are not part of the cut. A reply that arrives in a single piece gives an empty head and
        // the whole line as tail.
        Cut cut;
        QElapsedTimer t;
        t.start();
        send(cmd);
        while (t.elapsed() < timeoutMs) {
            m_dev->waitForReadyRead(5);
            const QByteArray piece = m_dev->readAll();
            if (piece.isEmpty())
                continue;
            // The first piece that holds a newline ends the search; any bytes after that newline
            // in the same piece stay inside tail.
            if (piece.contains('\n')) {
                cut.tail = piece;
                cut.tailMs = t.elapsed();
                return cut;
            }
            cut.head += piece;
        }
        // On timeout the partial head is dropped as well, so callers see both head and tail empty.
        return {};
    }

    // Exactly `n` bytes (fewer after `timeoutMs`).
    QByteArray readBytes(int n, int timeoutMs = kReplyWaitMs)
    {
        // Used where a reply has no newline of its own or must be compared byte for byte. Bytes
        // beyond n stay buffered for later reads.
        QElapsedTimer t;
        t.start();
        while (m_buf.size() < n && t.elapsed() < timeoutMs) {
            m_dev->waitForReadyRead(10);
            m_buf += m_dev->readAll();
        }
        const QByteArray bytes = m_buf.left(n);
        m_buf.remove(0, bytes.size());
        return bytes;
    }

    // Drains both the buffer and whatever is already waiting on the device, without blocking.
    QByteArray take()
    {
        m_buf += m_dev->readAll();
        QByteArray b = m_buf;
        m_buf.clear();
        return b;
    }

private:
    void flush()
    {
        // Any device that is not a socket is treated as a QSerialPort, so a LineClient is only
        // ever built on one of these two kinds.
        if (auto *s = qobject_cast<QAbstractSocket *>(m_dev))
            s->waitForBytesWritten(1000);
        else
            static_cast<QSerialPort *>(m_dev)->waitForBytesWritten(1000);
    }

    QIODevice *m_dev;
    QByteArray m_buf;
};

// Sends the setting lines (separated by '|') one by one.
void sendAll(LineClient &c, const QString &commands)
{
    // Empty pieces are skipped, so "" sends nothing and "a||b" sends two lines. Each line gets
    // "\n" appended and no reply is read, so the answer to any query in the list is left for the
    // next read.
    for (const QString &cmd : commands.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        c.send(cmd.toUtf8() + '\n');
}

QStringList fields(const QByteArray &reply)
{
    // Strips surrounding whitespace, including the trailing newline, before splitting. An empty
    // reply gives a list with one empty field.
    return QString::fromUtf8(reply).trimmed().split(QLatin1Char(','));
}

// The line the flood repeats unless told otherwise.
const QByteArray kFloodLine = "FLOODFLOODFLOODFLOODFLOODFLOODFLOODFLOODFLOODFLOODFLOODFLOODFLO\n";

// Whether `data` is nothing but whole repetitions of `unit`.
bool wholeRepetitions(const QByteArray &data, const QByteArray &unit)
{
    // Empty data passes, since zero repetitions are whole. unit must not be empty, or the modulo
    // would divide by zero.
    if (data.size() % unit.size() != 0)
        return false;
    // Compares unit-sized slices in steps, so one stray byte anywhere fails the check.
    for (int i = 0; i < data.size(); i += unit.size())
        if (std::memcmp(data.constData() + i, unit.constData(), size_t(unit.size())) != 0)
            return false;
    return true;
}

// Opens the serial end of a pty pair as the program would.
bool openSerial(QSerialPort &port, const QString &path)
{
    // The baud rate is set after opening, matching the settings the program uses on its serial
    // link.
    port.setPortName(path);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    port.setBaudRate(QSerialPort::Baud115200);
    return true;
}

} // namespace

// Each test starts its own simulator process and talks to it through a TCP socket, through a pty,
// or through the simulator's standard input via LoadSim's control calls; no state carries over
// from one test to the next.
class TstLoadSim : public QObject
{
    Q_OBJECT

private:
    // Starts a simulator on a free TCP port and connects to it.
    bool startTcp(LoadSim &sim, QTcpSocket &sock, const QStringList &args = {})
    {
        // A port of 0 is taken to mean that no TCP listener came up, so the start counts as
        // failed.
        if (!sim.start(args) || sim.port() == 0)
            return false;
        sock.connectToHost(QHostAddress::LocalHost, sim.port());
        return sock.waitForConnected(kReplyWaitMs);
    }
    // The same, then the control command (when there is one) applied.
    bool startTcp(LoadSim &sim, QTcpSocket &sock, const QStringList &args, const QByteArray &control)
    {
        // An empty control means none is applied. A control command that is refused fails the
        // start, so a data row cannot quietly fall back to the default setup.
        return startTcp(sim, sock, args) && (control.isEmpty() || sim.controlApply(control));
    }

private slots:
    // Each test that has a _data partner runs once per row added there.
    void identification_data();
    void identification();
    void programAcceptsReplies_data();
    void programAcceptsReplies();
    void modelsOfTheProgram_data();
    void modelsOfTheProgram();
    void readBack_data();
    void readBack();
    void refusedSettingKeepsValue_data();
    void refusedSettingKeepsValue();
    void unknownQueryGetsNoReply();
    void remoteState_data();
    void remoteState();
    void inputChangesReadings_data();
    void inputChangesReadings();
    void protections_data();
    void protections();
    void tripClearsOnInputOn();
    void battery_data();
    void battery();
    void batteryPauseHoldsTime();
    void listTrigger();
    void parallelCount();
    void silent();
    void silentAfter();
    void delay();
    void split();
    void dropAfter();
    void newConnectionReplacesOld();
    void controlChannel();
    void wireLog();
    void serialLink();
    void badOptions_data();
    void badOptions();
    void flood_data();
    void flood();
    void floodAtFullSpeedKeepsMemoryFlat();
    void floodKeepsRepliesWhole_data();
    void floodKeepsRepliesWhole();
    void silence_data();
    void silence();
    void delayAtRunTime();
    void delayOnce_data();
    void delayOnce();
    void loseEndOnce_data();
    void loseEndOnce();
    void bytewise_data();
    void bytewise();
    void answer_data();
    void answer();
    void say();
    void badControlCommands_data();
    void badControlCommands();
};

// secondField is compared only when fieldCount is above one. The "odn override" row expects a
// reply with no comma at all, so its second field is left empty.
void TstLoadSim::identification_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("secondField");
    QTest::addColumn<int>("fieldCount");

    QTest::newRow("default model ODN") << QStringList() << QByteArray("*ODN?\n") << "KTR8548" << 4;
    QTest::newRow("default model IDN") << QStringList() << QByteArray("*IDN?\n") << "KTR8548" << 4;
    QTest::newRow("chosen model") << QStringList{"--model", "KTR1542"} << QByteArray("*ODN?\n") << "KTR1542" << 4;
    QTest::newRow("lower case header") << QStringList{"--model", "KTR8674"} << QByteArray("*odn?\n") << "KTR8674" << 4;
    QTest::newRow("odn override") << QStringList{"--odn", "garbage"} << QByteArray("*ODN?\n") << QString() << 1;
    QTest::newRow("idn override") << QStringList{"--idn", "A,B12"} << QByteArray("*IDN?\n") << "B12" << 2;
}

void TstLoadSim::identification()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, command);
    QFETCH(QString, secondField);
    QFETCH(int, fieldCount);

    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock, args));
    LineClient c(&sock);
    const QByteArray reply = c.query(command);
    // The reply must end in a bare "\n"; a carriage return before it fails the next check.
    QVERIFY(reply.endsWith('\n'));
    QVERIFY(!reply.endsWith("\r\n"));
    // The window takes the second field untrimmed, so it must be clean.
    const QStringList parts = QString::fromUtf8(reply.chopped(1)).split(QLatin1Char(','));
    QCOMPARE(parts.size(), fieldCount);
    if (fieldCount > 1)
        QCOMPARE(parts.at(1), secondField);
}

void TstLoadSim::programAcceptsReplies_data()
{
    // Each row is named after its key, so a failure in the test log shows which filing rejected
    // the reply.
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QString>("key");

    // Every query the program sends, with the reply key it files the reply under.
    const char *const rows[][2] = {
        {"*IDN?\n", "SYS:UDEVTYPE:P"}, {"*ODN?\n", "SYS:DEVTYPE:P"}, {"SYST:REM?\n", "SYS:REM:P"},
        {"MEAS:ALL:INFO?\n", "SYS:ERROR:P"}, {"PAR?\n", "SYS:PARALLEL:P"}, {"PAR:ID?\n", "SYS:PARSM:P"},
        {"PAR:NUM?\n", "SYS:PARNUM:P"}, {"PAR:ADD?\n", "SYS:ADDRESS:P"},
        {"FUNC?\n", "SYS:FUNC:M"}, {"CURR?\n", "CC:CURR:L"}, {"VOLT?\n", "CV:VOLT:L"},
        {"MEAS:CURR?\n", "SYS:CURR:M"}, {"MEAS:VOLT?\n", "SYS:VOLT:M"}, {"VOLT:PROT?\n", "SYS:OVP:M"},
        {"CURR:PROT?\n", "SYS:OCP:M"}, {"POW:PROT?\n", "SYS:OPP:M"}, {"INP?\n", "SYS:OUT:M"},
        {"VOLT:SLEW:RISE?\n", "CV:SLEW:RISE:L"}, {"VOLT:SLEW:FALL?\n", "CV:SLEW:FALL:L"},
        {"CURR:SLEW:RISE?\n", "CC:SLEW:RISE:L"}, {"CURR:SLEW:FALL?\n", "CC:SLEW:FALL:L"},
        {"RES?\n", "CR:RES:L"}, {"RES:SLEW:RISE?\n", "CR:SLEW:RISE:L"}, {"RES:SLEW:FALL?\n", "CR:SLEW:FALL:L"},
        {"POW?\n", "CP:POW:L"}, {"POW:SLEW:RISE?\n", "CP:SLEW:RISE:L"}, {"POW:SLEW:FALL?\n", "CP:SLEW:FALL:L"},
        {"DYN:MODE?\n", "CCD:MODE:L"}, {"DYN:LOW?\n", "CCD:LOW:DWEL:L"}, {"DYN:HIGH?\n", "CCD:HIGH:DWEL:L"},
        {"DYN:LOW:DWEL?\n", "CCD:LOW:L"}, {"DYN:HIGH:DWEL?\n", "CCD:HIGH:L"},
        {"DYN:SLEW:RISE?\n", "CCD:SLEW:RISE:L"}, {"DYN:SLEW:FALL?\n", "CCD:SLEW:FALL:L"},
        {"VOLT:RANG?\n", "LOAD:VOLT:RANG:L"}, {"CURR:RANG?\n", "LOAD:CURR:RANG:L"},
        {"DCAC:MODE?\n", "DCAC:MODE:L"}, {"INP:SHOR?\n", "SYS:SHOUT:M"}, {"MEAS:ALL:INFO?\n", "SYS:ALL:M"},
        {"LIST:LOAD?\n", "LIST:LOAD:L"},
        {"BAT?\n", "SYS:BAT:CURR:L"}, {"BAT:VST?\n", "SYS:BAT:VSTOP:L"}, {"BAT:CST?\n", "SYS:BAT:CSTOP:L"},
        {"BAT:TIM?\n", "SYS:BAT:TMSTOP:L"}, {"BAT:VEN?\n", "SYS:BAT:VSTOP_EN:L"},
        {"BAT:CEN?\n", "SYS:BAT:CSTOP_EN:L"}, {"BAT:TEN?\n", "SYS:BAT:TMSTOP_EN:L"},
        {"BAT:ALL?\n", "SYS:ALL:M"}, {"BAT:TIME?\n", "SYS:TIME:M"}, {"BAT:STAT?\n", "SYS:STATUS:M"},
    };
    // row[0] is the query that is sent and row[1] is the key. A query or a key may appear in more
    // than one row.
    for (const auto &row : rows)
        QTest::newRow(row[1]) << QByteArray(row[0]) << QString::fromLatin1(row[1]);
}

void TstLoadSim::programAcceptsReplies()
{
    QFETCH(QByteArray, query);
    QFETCH(QString, key);

    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock));
    LineClient c(&sock);
    // With the load running, so that the readings are not all zero.
    sendAll(c, "SYST:REM|CURR 2|INP ON");
    const QByteArray reply = c.query(query);
    QVERIFY(reply.endsWith('\n'));
    // replyStatus gets the key and the reply text, newline included; 0 is taken to mean the reply
    // is accepted under that key.
    QCOMPARE(replyStatus(key, QString::fromUtf8(reply)), 0);
}

void TstLoadSim::modelsOfTheProgram_data()
{
    QTest::addColumn<QString>("model");
    // Each row is a model name passed to the simulator with --model.
    for (const char *m : {"KTR8547", "KTR8548", "KTR8549N", "KTR1541-V", "KTR3043", "KTR6042", "KTR8672N", "KTR8679N"})
        QTest::newRow(m) << QString::fromLatin1(m);
}

void TstLoadSim::modelsOfTheProgram()
{
    QFETCH(QString, model);

    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock, {"--model", model}));
    LineClient c(&sock);
    // The window takes the second field of the model reply as it stands.
    const QStringList parts = QString::fromUtf8(c.query("*ODN?\n")).split(QLatin1Char(','));
    QVERIFY(parts.size() >= 2);
    // The model is looked up using the second field exactly as received, so a reply that differs
    // from the table in case or spacing fails here rather than later.
    const ModelLimits *limits = ModelTable::find(parts.at(1));
    QVERIFY(limits);
    // Protection limits start at the model's maxima.
    QCOMPARE(c.query("VOLT:PROT?\n").trimmed().toDouble(), double(limits->ovp));
    QCOMPARE(c.query("CURR:PROT?\n").trimmed().toDouble(), double(limits->ocp));
    QCOMPARE(c.query("POW:PROT?\n").trimmed().toDouble(), double(limits->opp));
    // The battery page's mode command for the series starts a test.
    const QByteArray mode = ModelTable::series(parts.at(1)) == 0 ? "MODE 6\n" : "MODE 4\n";
    c.send(mode);
    // A 1 A test with a 1000 s time cut-off, long enough that it is still running (status 1) when
    // queried, with the set 1 A shown in the second field of BAT:ALL?.
    sendAll(c, "BAT 1|BAT:TEN 1|BAT:TIM 1000|INP ON");
    QCOMPARE(c.query("BAT:STAT?\n"), QByteArray("1\n"));
    QCOMPARE(fields(c.query("BAT:ALL?\n")).at(1).toDouble(), 1.0);
}

void TstLoadSim::readBack_data()
{
    // setting may hold several commands separated by '|', sent in order before the query. An empty
    // setting checks the power-up default.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("reply");

    const QStringList none;
    QTest::newRow("CC current") << none << "CURR 2.5" << QByteArray("CURR?\n") << QByteArray("2.5\n");
    QTest::newRow("CC rise") << none << "CURR:SLEW:RISE 0.1" << QByteArray("CURR:SLEW:RISE?\n") << QByteArray("0.1\n");
    QTest::newRow("CC fall") << none << "CURR:SLEW:FALL 10" << QByteArray("CURR:SLEW:FALL?\n") << QByteArray("10\n");
    QTest::newRow("CV volt") << none << "VOLT 7.25" << QByteArray("VOLT?\n") << QByteArray("7.25\n");
    // In these rows slew settings read back as words rather than numbers: 2 comes back as SLOW and
    // 0 as FAST.
    QTest::newRow("CV rise slow") << none << "VOLT:SLEW:RISE 2" << QByteArray("VOLT:SLEW:RISE?\n") << QByteArray("SLOW\n");
    QTest::newRow("CV fall fast") << none << "VOLT:SLEW:FALL 0" << QByteArray("VOLT:SLEW:FALL?\n") << QByteArray("FAST\n");
    QTest::newRow("CR res") << none << "RES 7500" << QByteArray("RES?\n") << QByteArray("7500\n");
    QTest::newRow("CR fall") << none << "RES:SLEW:FALL 2" << QByteArray("RES:SLEW:FALL?\n") << QByteArray("SLOW\n");
    QTest::newRow("CP pow") << none << "POW 123.456" << QByteArray("POW?\n") << QByteArray("123.456\n");
    QTest::newRow("CP rise") << none << "POW:SLEW:RISE 0" << QByteArray("POW:SLEW:RISE?\n") << QByteArray("FAST\n");
    QTest::newRow("CCD mode") << none << "DYN:MODE 1" << QByteArray("DYN:MODE?\n") << QByteArray("pulse\n");
    QTest::newRow("CCD low") << none << "DYN:LOW 3" << QByteArray("DYN:LOW?\n") << QByteArray("3\n");
    QTest::newRow("CCD high dwell") << none << "DYN:HIGH:DWEL 0.5" << QByteArray("DYN:HIGH:DWEL?\n") << QByteArray("0.5\n");
    QTest::newRow("CCD fall") << none << "DYN:SLEW:FALL 2000" << QByteArray("DYN:SLEW:FALL?\n") << QByteArray("2000\n");
    QTest::newRow("volt range low") << none << "VOLT:RANG 0" << QByteArray("VOLT:RANG?\n") << QByteArray("0\n");
    QTest::newRow("curr range high") << none << "CURR:RANG 1" << QByteArray("CURR:RANG?\n") << QByteArray("1\n");
    QTest::newRow("AC") << none << "DCAC:MODE AC" << QByteArray("DCAC:MODE?\n") << QByteArray("AC\n");
    QTest::newRow("short") << none << "INP:SHOR 1" << QByteArray("INP:SHOR?\n") << QByteArray("ON\n");
    QTest::newRow("function CCD") << none << "FUNC 4" << QByteArray("FUNC?\n") << QByteArray("dynamic\n");
    QTest::newRow("function CV") << none << "FUNC 2" << QByteArray("FUNC?\n") << QByteArray("voltage\n");
    QTest::newRow("OVP") << none << "VOLT:PROT 50.5" << QByteArray("VOLT:PROT?\n") << QByteArray("50.5\n");
    QTest::newRow("OCP") << none << "CURR:PROT 22" << QByteArray("CURR:PROT?\n") << QByteArray("22\n");
    QTest::newRow("OPP") << none << "POW:PROT 210" << QByteArray("POW:PROT?\n") << QByteArray("210\n");
    QTest::newRow("battery current") << none << "BAT 3" << QByteArray("BAT?\n") << QByteArray("3\n");
    QTest::newRow("cut-off volt") << none << "BAT:VST 2.75" << QByteArray("BAT:VST?\n") << QByteArray("2.75\n");
    QTest::newRow("cut-off cap") << none << "BAT:CST 999.999" << QByteArray("BAT:CST?\n") << QByteArray("999.999\n");
    QTest::newRow("cut-off time") << none << "BAT:TIM 99999" << QByteArray("BAT:TIM?\n") << QByteArray("99999\n");
    QTest::newRow("volt cut-off on") << none << "BAT:VEN 1" << QByteArray("BAT:VEN?\n") << QByteArray("ON\n");
    QTest::newRow("cap cut-off on") << none << "BAT:CEN 1" << QByteArray("BAT:CEN?\n") << QByteArray("ON\n");
    QTest::newRow("time cut-off off") << none << "BAT:TEN 1|BAT:TEN 0" << QByteArray("BAT:TEN?\n") << QByteArray("OFF\n");
    QTest::newRow("parallel on") << none << "PAR 1" << QByteArray("PAR?\n") << QByteArray("ON\n");
    QTest::newRow("slave") << none << "PAR:ID 0" << QByteArray("PAR:ID?\n") << QByteArray("SLAVE\n");
    QTest::newRow("address") << none << "PAR:ADD 9" << QByteArray("PAR:ADD?\n") << QByteArray("9\n");
    QTest::newRow("list mode") << none << "LIST:MODE extern" << QByteArray("LIST:MODE?\n") << QByteArray("extern\n");
    QTest::newRow("list steps") << none << "LIST:STEP 8" << QByteArray("LIST:STEP?\n") << QByteArray("8\n");
    QTest::newRow("list cycles") << none << "LIST:CYCle 3" << QByteArray("LIST:CYCle?\n") << QByteArray("3\n");
    // Values are kept per step: step 2 gets 85 and step 1 gets 4, then selecting step 2 again must
    // read 85, not the last value written.
    QTest::newRow("list step value") << none << "LIST:INDex 2|LIST:VOLTage 85|LIST:INDex 1|LIST:VOLTage 4|LIST:INDex 2"
                                     << QByteArray("LIST:VOLTage?\n") << QByteArray("85\n");
    QTest::newRow("list step time") << none << "LIST:INDex 5|LIST:TIMEr 1.5" << QByteArray("LIST:TIMEr?\n") << QByteArray("1.5\n");
    QTest::newRow("header case ignored") << none << "curr 1.5" << QByteArray("CURR?\n") << QByteArray("1.5\n");
    // Both the setting and the query end in "\r\n" here; the reply must still be the bare number
    // followed by "\n" alone.
    QTest::newRow("carriage return ignored") << none << "CURR 3.5\r" << QByteArray("CURR?\r\n") << QByteArray("3.5\n");
    // Defaults follow the model's ratings.
    QTest::newRow("default OVP 8548") << none << "" << QByteArray("VOLT:PROT?\n") << QByteArray("155\n");
    QTest::newRow("default OVP 8547") << QStringList{"--model", "KTR8547"} << "" << QByteArray("VOLT:PROT?\n") << QByteArray("165\n");
    QTest::newRow("default OCP 1541") << QStringList{"--model", "KTR1541"} << "" << QByteArray("CURR:PROT?\n") << QByteArray("17\n");
    QTest::newRow("default function") << none << "" << QByteArray("FUNC?\n") << QByteArray("current\n");
    QTest::newRow("default input") << none << "" << QByteArray("INP?\n") << QByteArray("OFF\n");
    QTest::newRow("input on") << none << "INP ON" << QByteArray("INP?\n") << QByteArray("ON\n");
    // A paused input reads back as OFF.
    QTest::newRow("input paused") << none << "INP ON|INP PAUSE" << QByteArray("INP?\n") << QByteArray("OFF\n");
}

void TstLoadSim::readBack()
{
    QFETCH(QStringList, args);
    QFETCH(QString, setting);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);

    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock, args));
    LineClient c(&sock);
    // Settings produce no reply, so the first line read is the answer to the query.
    sendAll(c, setting);
    QCOMPARE(c.query(query), reply);
}

void TstLoadSim::refusedSettingKeepsValue_data()
{
    QTest::addColumn<QString>("commands");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("reply");

    // FUNC 7 is refused, so the earlier FUNC 3 stays and reads back as power.
    QTest::newRow("function out of range") << "FUNC 3|FUNC 7" << QByteArray("FUNC?\n") << QByteArray("power\n");
    QTest::newRow("slew out of range") << "CURR:RANG 0|CURR:RANG 2" << QByteArray("CURR:RANG?\n") << QByteArray("0\n");
    QTest::newRow("not a number") << "CURR 4|CURR abc" << QByteArray("CURR?\n") << QByteArray("4\n");
    QTest::newRow("missing value") << "VOLT 9|VOLT" << QByteArray("VOLT?\n") << QByteArray("9\n");
    // A step count must be a whole number: 2.5 is refused and 5 stays.
    QTest::newRow("fractional step count") << "LIST:STEP 5|LIST:STEP 2.5" << QByteArray("LIST:STEP?\n") << QByteArray("5\n");
}

void TstLoadSim::refusedSettingKeepsValue()
{
    QFETCH(QString, commands);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);

    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock));
    LineClient c(&sock);
    sendAll(c, commands);
    QCOMPARE(c.query(query), reply);
    // A refused setting must also be reported on the simulator's own output, under the channel's
    // prefix.
    QVERIFY(sim.process().waitForOutput(QStringLiteral("loadsim: tcp:")));
}

void TstLoadSim::unknownQueryGetsNoReply()
{
    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock));
    LineClient c(&sock);
    c.send("NOSUCH:THING?\n");
    // 300 ms of silence counts as no reply. The log line checked next shows the line was read and
    // rejected, not lost.
    QCOMPARE(c.readFor(300), QByteArray());
    QVERIFY(sim.process().waitForOutput(QStringLiteral("unknown command: NOSUCH:THING?")));
    // The power-up current setting is 1, so this reply also shows the unknown command changed
    // nothing.
    QCOMPARE(c.query("CURR?\n"), QByteArray("1\n")); // still answers afterwards
}

void TstLoadSim::remoteState_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("commands");
    QTest::addColumn<QByteArray>("reply");

    // The remote state starts at 0. Both --local and SIM:LOCAL 1 make SYST:REM ineffective until
    // SIM:LOCAL 0 is given.
    QTest::newRow("local at power-up") << QStringList() << "" << QByteArray("0\n");
    QTest::newRow("remote") << QStringList() << "SYST:REM" << QByteArray("1\n");
    QTest::newRow("back to local") << QStringList() << "SYST:REM|SYST:LOC" << QByteArray("0\n");
    QTest::newRow("--local") << QStringList{"--local"} << "SYST:REM" << QByteArray("0\n");
    QTest::newRow("panel local") << QStringList() << "SYST:REM|SIM:LOCAL 1" << QByteArray("0\n");
    QTest::newRow("panel remote again") << QStringList{"--local"} << "SIM:LOCAL 0|SYST:REM" << QByteArray("1\n");
}

void TstLoadSim::remoteState()
{
    QFETCH(QStringList, args);
    QFETCH(QString, commands);
    QFETCH(QByteArray, reply);

    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock, args));
    LineClient c(&sock);
    sendAll(c, commands);
    QCOMPARE(c.query("SYST:REM?\n"), reply);
}

void TstLoadSim::inputChangesReadings_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<double>("volt");
    QTest::addColumn<double>("curr");

    // Source: 12 V behind 0.05 ohm (the defaults).
    QTest::newRow("off") << "FUNC 1|CURR 2.5" << 12.0 << 0.0;
    // 2.5 A through 0.05 ohm drops 0.125 V, so the input reads 12 - 0.125 = 11.875 V.
    QTest::newRow("CC") << "FUNC 1|CURR 2.5|INP ON" << 11.875 << 2.5;
    QTest::newRow("CC off again") << "FUNC 1|CURR 2.5|INP ON|INP OFF" << 12.0 << 0.0;
    // 12 V across 5.95 + 0.05 ohm gives 2 A, and 2 A drops 0.1 V, leaving 11.9 V.
    QTest::newRow("CR") << "FUNC 0|RES 5.95|INP ON" << 11.9 << 2.0;
    // To hold 11.5 V the source must lose 0.5 V across 0.05 ohm, which takes 10 A.
    QTest::newRow("CV") << "FUNC 2|VOLT 11.5|INP ON" << 11.5 << 10.0;
    // A voltage above the source cannot be reached, so no current flows and the open source
    // voltage is read.
    QTest::newRow("CV above source") << "FUNC 2|VOLT 20|INP ON" << 12.0 << 0.0;
    // 23.8 W is met at 2 A and 11.9 V, since 11.9 x 2 = 23.8 and 12 - 2 x 0.05 = 11.9.
    QTest::newRow("CP") << "FUNC 3|POW 23.8|INP ON" << 11.9 << 2.0;
    // In pulse mode the reading is the low level: 3 A gives 12 - 0.15 = 11.85 V.
    QTest::newRow("CCD pulse rests low") << "FUNC 4|DYN:MODE 1|DYN:LOW 3|DYN:HIGH 6|INP ON" << 11.85 << 3.0;
    // A short draws 40 A here, dropping 2 V and leaving 10 V. The next row shows a 100 A setting
    // capped to the same 40 A.
    QTest::newRow("short") << "FUNC 1|CURR 1|INP:SHOR 1|INP ON" << 10.0 << 40.0;
    QTest::newRow("capped at model maximum") << "FUNC 1|CURR 100|CURR:PROT 200|POW:PROT 2000|INP ON" << 10.0 << 40.0;
    // SIM:SOURCE sets the source voltage: 24 - 2 x 0.05 = 23.9.
    QTest::newRow("other source") << "SIM:SOURCE 24|FUNC 1|CURR 2|INP ON" << 23.9 << 2.0;
    QTest::newRow("paused") << "FUNC 1|CURR 2|INP ON|INP PAUSE" << 12.0 << 0.0;
    // In battery mode the battery current of 4 A is drawn instead of CURR: 12 - 4 x 0.05 = 11.8. A
    // later FUNC leaves battery mode, so CURR's 2 A applies again.
    QTest::newRow("battery mode draws the battery current") << "FUNC 1|CURR 2|MODE 6|BAT 4|INP ON" << 11.8 << 4.0;
    QTest::newRow("FUNC leaves battery mode") << "MODE 6|BAT 4|FUNC 1|CURR 2|INP ON" << 11.9 << 2.0;
}

void TstLoadSim::inputChangesReadings()
{
    QFETCH(QString, setup);
    QFETCH(double, volt);
    QFETCH(double, curr);

    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock));
    LineClient c(&sock);
    sendAll(c, setup);

    // The six fields are voltage, current, power and three protection states; none of these setups
    // trips a protection.
    const QStringList all = fields(c.query("MEAS:ALL:INFO?\n"));
    QCOMPARE(all.size(), 6);
    QCOMPARE(all.at(0).toDouble(), volt);
    QCOMPARE(all.at(1).toDouble(), curr);
    // Power is checked within 0.01 rather than exactly, since it is compared against the product
    // of two readings.
    QVERIFY(qAbs(all.at(2).toDouble() - volt * curr) < 0.01);
    QCOMPARE(all.mid(3), (QStringList{"OFF", "OFF", "OFF"}));
    QCOMPARE(c.query("MEAS:VOLT?\n").trimmed().toDouble(), volt);
    QCOMPARE(c.query("MEAS:CURR?\n").trimmed().toDouble(), curr);
    QVERIFY(qAbs(c.query("MEAS:POW?\n").trimmed().toDouble() - volt * curr) < 0.01);
}

void TstLoadSim::protections_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("commands");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<double>("curr");

    // states lists OVP, OCP and OPP in that order. curr is the current still flowing, which is 0
    // in every row where a protection tripped.
    const QStringList none;
    QTest::newRow("none") << none << "CURR 2|INP ON" << QStringList{"OFF", "OFF", "OFF"} << 2.0;
    QTest::newRow("--trip OVP") << QStringList{"--trip", "OVP"} << "CURR 2|INP ON" << QStringList{"ON", "OFF", "OFF"} << 0.0;
    // --trip names are matched regardless of case and may be joined with commas. Trips given this
    // way show even though the input is never switched on.
    QTest::newRow("--trip OCP,OPP") << QStringList{"--trip", "ocp,OPP"} << "" << QStringList{"OFF", "ON", "ON"} << 0.0;
    QTest::newRow("command") << none << "CURR 2|INP ON|SIM:TRIP OPP" << QStringList{"OFF", "OFF", "ON"} << 0.0;
    QTest::newRow("command cleared") << QStringList{"--trip", "OVP,OCP,OPP"} << "SIM:TRIP NONE|CURR 2|INP ON"
                                     << QStringList{"OFF", "OFF", "OFF"} << 2.0;
    QTest::newRow("over current") << none << "CURR 5|CURR:PROT 4|INP ON" << QStringList{"OFF", "ON", "OFF"} << 0.0;
    // 5 A at 11.75 V is 58.75 W, above the 50 W limit.
    QTest::newRow("over power") << none << "CURR 5|POW:PROT 50|INP ON" << QStringList{"OFF", "OFF", "ON"} << 0.0;
    // The source's 12 V already exceeds an 11 V limit, even with the input off.
    QTest::newRow("over voltage") << none << "VOLT:PROT 11" << QStringList{"ON", "OFF", "OFF"} << 0.0;
    // The limit is raised before INP ON, so the 5 A never trips it.
    QTest::newRow("limit raised in time") << none << "CURR 5|CURR:PROT 4|CURR:PROT 6|INP ON"
                                          << QStringList{"OFF", "OFF", "OFF"} << 5.0;
}

void TstLoadSim::protections()
{
    QFETCH(QStringList, args);
    QFETCH(QString, commands);
    QFETCH(QStringList, states);
    QFETCH(double, curr);

    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock, args));
    LineClient c(&sock);
    sendAll(c, commands);
    const QStringList all = fields(c.query("MEAS:ALL:INFO?\n"));
    QCOMPARE(all.size(), 6);
    QCOMPARE(all.mid(3), states);
    QCOMPARE(all.at(1).toDouble(), curr);
    // When anything tripped, the input must also have switched itself off.
    if (curr == 0 && states.contains(QStringLiteral("ON")))
        QCOMPARE(c.query("INP?\n"), QByteArray("OFF\n"));
}

void TstLoadSim::tripClearsOnInputOn()
{
    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock));
    LineClient c(&sock);
    // 5 A over a 4 A limit trips OCP as soon as the input goes on.
    sendAll(c, "CURR 5|CURR:PROT 4|INP ON");
    QCOMPARE(fields(c.query("MEAS:ALL:INFO?\n")).mid(3), (QStringList{"OFF", "ON", "OFF"}));
    // Still over the limit: trips again at once.
    sendAll(c, "INP OFF|INP ON");
    QCOMPARE(fields(c.query("MEAS:ALL:INFO?\n")).mid(3), (QStringList{"OFF", "ON", "OFF"}));
    // The trip is kept until the input is switched on again.
    sendAll(c, "CURR:PROT 10");
    QCOMPARE(fields(c.query("MEAS:ALL:INFO?\n")).mid(3), (QStringList{"OFF", "ON", "OFF"}));
    // Switching on again with 5 A under the new 10 A limit clears the trip, and the current flows.
    sendAll(c, "INP ON|INP ON|INP ON");
    const QStringList all = fields(c.query("MEAS:ALL:INFO?\n"));
    QCOMPARE(all.mid(3), (QStringList{"OFF", "OFF", "OFF"}));
    QCOMPARE(all.at(1).toDouble(), 5.0);
}

void TstLoadSim::battery_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("status");
    QTest::addColumn<double>("capacity"); // Ah at the end
    QTest::addColumn<double>("seconds");  // test time at the end

    // Battery: 2 Ah, 12 V full, falling linearly to 9 V; time runs 1000 times faster.
    QTest::newRow("time cut-off") << "KTR8548" << "MODE 6|BAT 10|BAT:TIM 36|BAT:TEN 1" << 2 << 0.1 << 36.0;
    // 0.5 Ah at 10 A takes 0.05 h, which is 180 s.
    QTest::newRow("capacity cut-off") << "KTR8548" << "MODE 6|BAT 10|BAT:CST 0.5|BAT:CEN 1" << 2 << 0.5 << 180.0;
    // 12 - 3 x used/2 - 0.5 <= 10.3 after 0.8 Ah
    QTest::newRow("voltage cut-off") << "KTR8548" << "MODE 6|BAT 10|BAT:VST 10.3|BAT:VEN 1" << 2 << 0.8 << 288.0;
    // The 72 s time cut-off is reached at 0.2 Ah, before the 0.5 Ah capacity cut-off.
    QTest::newRow("first cut-off wins") << "KTR8548" << "MODE 6|BAT 10|BAT:CST 0.5|BAT:CEN 1|BAT:TIM 72|BAT:TEN 1"
                                        << 2 << 0.2 << 72.0;
    // 20 A empties 2 Ah in 0.1 h (360 s), ending with status 3 well before the 5000 s time limit.
    QTest::newRow("flat without cut-off") << "KTR8548" << "MODE 6|BAT 20|BAT:TIM 5000" << 3 << 2.0 << 360.0;
    QTest::newRow("15 series mode") << "KTR1542" << "MODE 4|BAT 10|BAT:TIM 36|BAT:TEN 1" << 2 << 0.1 << 36.0;
    // MODE 4 on this series starts no test, so the status stays 0 and nothing is counted.
    QTest::newRow("85 series wrong mode") << "KTR8548" << "MODE 4|BAT 10|BAT:TIM 36|BAT:TEN 1" << 0 << 0.0 << 0.0;
    // 10 A against a 5 A OCP limit trips at once, ending with status 3 and nothing counted.
    QTest::newRow("protection trips") << "KTR8548" << "MODE 6|BAT 10|CURR:PROT 5|BAT:TIM 36|BAT:TEN 1" << 3 << 0.0 << 0.0;
}

void TstLoadSim::battery()
{
    QFETCH(QString, model);
    QFETCH(QString, setup);
    QFETCH(int, status);
    QFETCH(double, capacity);
    QFETCH(double, seconds);

    LoadSim sim;
    QTcpSocket sock;
    // At time scale 1000, a 360 s test takes about 0.36 s of real time.
    QVERIFY(startTcp(sim, sock, {"--model", model, "--time-scale", "1000"}));
    LineClient c(&sock);
    sendAll(c, setup);
    // Before the input is on, the test is idle even with every setting in place.
    QCOMPARE(c.query("BAT:STAT?\n"), QByteArray("0\n"));
    sendAll(c, "INP ON|INP ON|INP ON");

    QByteArray st;
    // Polls until the status leaves 1 (running). A test that never starts reads 0 and ends the
    // wait at once, which the wrong-mode row relies on.
    QVERIFY(QTest::qWaitFor([&] {
        st = c.query("BAT:STAT?\n");
        return st != "1\n";
    }, kReplyWaitMs));
    QCOMPARE(st, QByteArray::number(status) + '\n');
    const QStringList all = fields(c.query("BAT:ALL?\n"));
    // The test reads current at index 1, capacity at 2, the field checked against 9 x capacity at
    // 3, and test time at 4.
    QCOMPARE(all.size(), 5);
    QVERIFY2(qAbs(all.at(2).toDouble() - capacity) < 0.001, qPrintable(all.join(',')));
    // 0.11 s of test time is about 0.11 ms of real time at this scale.
    QVERIFY2(qAbs(all.at(4).toDouble() - seconds) < 0.11, qPrintable(all.join(',')));
    QCOMPARE(c.query("BAT:TIME?\n").trimmed().toDouble(), all.at(4).toDouble());
    if (status == 2 || status == 3) {
        // The load stops drawing current; the outcome stays readable after "INP OFF".
        QCOMPARE(all.at(1).toDouble(), 0.0);
        if (capacity > 0)
            QVERIFY(all.at(3).toDouble() > capacity * 9);
        // Switching the input off after the end must not reset the outcome to idle.
        sendAll(c, "INP OFF|INP OFF|INP OFF");
        QCOMPARE(c.query("BAT:STAT?\n"), QByteArray::number(status) + '\n');
    }
}

void TstLoadSim::batteryPauseHoldsTime()
{
    LoadSim sim;
    QTcpSocket sock;
    // At time scale 100, 100 ms of real time is about 10 s of test time, so more than 5 s must
    // have passed by the time of the pause.
    QVERIFY(startTcp(sim, sock, {"--time-scale", "100"}));
    LineClient c(&sock);
    // A 100000 s time cut-off keeps the test running through every step here.
    sendAll(c, "MODE 6|BAT 1|BAT:TIM 100000|BAT:TEN 1|INP ON");
    QTest::qWait(100);
    sendAll(c, "INP PAUSE");
    const double paused = c.query("BAT:TIME?\n").trimmed().toDouble();
    QVERIFY(paused > 5);
    QCOMPARE(c.query("BAT:STAT?\n"), QByteArray("1\n"));
    QCOMPARE(fields(c.query("BAT:ALL?\n")).at(1).toDouble(), 0.0);
    QTest::qWait(200);
    // The comparison is exact: while paused, the test clock must not move at all.
    QCOMPARE(c.query("BAT:TIME?\n").trimmed().toDouble(), paused);
    // Resume continues the same test; stop aborts it (status idle, figures kept).
    sendAll(c, "INP ON");
    QTest::qWait(100);
    QVERIFY(c.query("BAT:TIME?\n").trimmed().toDouble() > paused);
    QCOMPARE(fields(c.query("BAT:ALL?\n")).at(1).toDouble(), 1.0);
    // Unlike a pause, INP OFF aborts the test: the status returns to 0 while the time already run
    // stays readable.
    sendAll(c, "INP OFF");
    QCOMPARE(c.query("BAT:STAT?\n"), QByteArray("0\n"));
    QVERIFY(c.query("BAT:TIME?\n").trimmed().toDouble() > paused);
    // A running test can be failed on purpose.
    sendAll(c, "INP ON|SIM:BAT FAIL");
    QCOMPARE(c.query("BAT:STAT?\n"), QByteArray("3\n"));
}

void TstLoadSim::listTrigger()
{
    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock));
    LineClient c(&sock);
    // A two-step manual list, which stays unloaded until LIST:LOAD is sent.
    sendAll(c, "LIST:MODE manual|LIST:STEP 2|LIST:INDex 1|LIST:VOLTage 3|LIST:INDex 1|LIST:CURRent 31"
               "|LIST:INDex 2|LIST:VOLTage 5|LIST:INDex 2|LIST:CURRent 31");
    QCOMPARE(c.query("LIST:LOAD?\n"), QByteArray("OFF\n"));
    sendAll(c, "LIST:LOAD");
    QCOMPARE(c.query("LIST:LOAD?\n"), QByteArray("ON\n"));
    sendAll(c, "CURR 0|INP ON");
    // With the list loaded but not yet triggered, the set CURR 0 still holds.
    QCOMPARE(c.query("MEAS:CURR?\n"), QByteArray("0.000\n"));
    QList<QByteArray> seen;
    // Each LIST:TRIG moves to the next step and wraps after the last: step 1, then step 2, then
    // step 1 again.
    for (int i = 0; i < 3; ++i) {
        sendAll(c, "LIST:TRIG");
        seen << c.query("MEAS:CURR?\n");
    }
    QCOMPARE(seen, (QList<QByteArray>{"3.000\n", "5.000\n", "3.000\n"}));
    // Switching the input off, or choosing a function, stops the list.
    sendAll(c, "INP OFF|INP ON");
    QCOMPARE(c.query("MEAS:CURR?\n"), QByteArray("0.000\n"));
    sendAll(c, "LIST:TRIG");
    QCOMPARE(c.query("MEAS:CURR?\n"), QByteArray("3.000\n"));
    sendAll(c, "FUNC 1");
    QCOMPARE(c.query("MEAS:CURR?\n"), QByteArray("0.000\n"));
    sendAll(c, "LIST:TRIG");
    QCOMPARE(c.query("MEAS:CURR?\n"), QByteArray("3.000\n"));
    // A changed list must be loaded again.
    sendAll(c, "LIST:STEP 1");
    QCOMPARE(c.query("LIST:LOAD?\n"), QByteArray("OFF\n"));
    QCOMPARE(c.query("MEAS:CURR?\n"), QByteArray("0.000\n"));
}

void TstLoadSim::parallelCount()
{
    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock, {"--parallel-units", "3"}));
    LineClient c(&sock);
    // The --parallel-units count shows only while parallel mode is on; with it off, the count is
    // 1.
    QCOMPARE(c.query("PAR?\n"), QByteArray("OFF\n"));
    QCOMPARE(c.query("PAR:ID?\n"), QByteArray("MASTER\n"));
    QCOMPARE(c.query("PAR:ADD?\n"), QByteArray("1\n"));
    QCOMPARE(c.query("PAR:NUM?\n"), QByteArray("1\n"));
    sendAll(c, "PAR 1");
    QCOMPARE(c.query("PAR:NUM?\n"), QByteArray("3\n"));
    sendAll(c, "PAR 0");
    QCOMPARE(c.query("PAR:NUM?\n"), QByteArray("1\n"));
}

void TstLoadSim::silent()
{
    LoadSim sim;
    QTcpSocket sock;
    // With --silent no line ever gets a reply, yet every line is still logged and applied.
    QVERIFY(startTcp(sim, sock, {"--silent"}));
    LineClient c(&sock);
    sendAll(c, "CURR 3");
    c.send("*IDN?\n");
    c.send("CURR?\n");
    QCOMPARE(c.readFor(400), QByteArray());
    // Still read, logged and applied.
    QVERIFY(sim.waitForLines(3));
    // receivedLines lists the lines without their "\n", in the order they arrived.
    QCOMPARE(sim.receivedLines(), (QStringList{"CURR 3", "*IDN?", "CURR?"}));
}

void TstLoadSim::silentAfter()
{
    LoadSim sim;
    QTcpSocket sock;
    // With --silent-after 2, only the first two queries are answered.
    QVERIFY(startTcp(sim, sock, {"--silent-after", "2"}));
    LineClient c(&sock);
    QCOMPARE(c.query("*IDN?\n").isEmpty(), false);
    sendAll(c, "CURR 4"); // settings do not count
    QCOMPARE(c.query("CURR?\n"), QByteArray("4\n"));
    // The third query, counted over the whole run, gets no reply; 400 ms is how long the test
    // waits to confirm that.
    QCOMPARE(c.query("CURR?\n", 400), QByteArray());
    // The count is for the whole run, not per connection.
    QTcpSocket sock2;
    sock2.connectToHost(QHostAddress::LocalHost, sim.port());
    QVERIFY(sock2.waitForConnected(kReplyWaitMs));
    LineClient c2(&sock2);
    // A new connection does not restart the count, so even its first query goes unanswered.
    QCOMPARE(c2.query("*IDN?\n", 400), QByteArray());
}

void TstLoadSim::delay()
{
    LoadSim sim;
    QTcpSocket sock;
    // --delay 400 holds back every reply for 400 ms.
    QVERIFY(startTcp(sim, sock, {"--delay", "400"}));
    LineClient c(&sock);
    QElapsedTimer t;
    t.start();
    c.send("CURR?\n");
    c.send("*ODN?\n");
    // Both replies come late, in order. (When the first is seen is checked,
    // not that nothing came within a shorter time: this process may be held
    // up past the delay before it looks.)
    QCOMPARE(c.readLine(), QByteArray("1\n"));
    // Elapsed time is measured from before the sends, so at least 400 ms must have passed when the
    // first reply is seen.
    QVERIFY2(t.elapsed() >= 400, qPrintable(QString::number(t.elapsed())));
    QVERIFY(c.readLine().startsWith("Darvik,KTR8548,"));
}

void TstLoadSim::split()
{
    LoadSim sim;
    QTcpSocket sock;
    // --split 300 sends each reply in two pieces, 300 ms apart.
    QVERIFY(startTcp(sim, sock, {"--split", "300"}));
    LineClient c(&sock);
    // The first half, then the rest no sooner than the split allows.
    const LineClient::Cut idn = c.queryCut("*IDN?\n");
    QCOMPARE(idn.head + idn.tail, QByteArray("Darvik,KTR8548,SIM000001,V1.00\n"));
    QCOMPARE(idn.head, QByteArray("Darvik,KTR8548,"));
    // The check uses 250 rather than 300 to leave room for timer granularity on both sides.
    QVERIFY2(idn.tailMs >= 250, qPrintable(QString::number(idn.tailMs)));
    // A one-character reply still comes in two pieces.
    const LineClient::Cut rem = c.queryCut("SYST:REM?\n");
    // The cut falls after the comma that follows the model name in the identification reply, and
    // before the newline in a one-character reply.
    QCOMPARE(rem.head, QByteArray("0"));
    QCOMPARE(rem.tail, QByteArray("\n"));
    QVERIFY2(rem.tailMs >= 250, qPrintable(QString::number(rem.tailMs)));
}

void TstLoadSim::dropAfter()
{
    LoadSim sim;
    QTcpSocket sock;
    // With --drop-after 3, the connection is closed after its third line, settings included.
    QVERIFY(startTcp(sim, sock, {"--drop-after", "3"}));
    LineClient c(&sock);
    sendAll(c, "SYST:REM");
    QCOMPARE(c.query("*IDN?\n").isEmpty(), false);
    // The third line is answered, then the connection goes.
    QCOMPARE(c.query("CURR?\n"), QByteArray("1\n"));
    // The socket may already be closed when checked, so the test only waits when it is not.
    QVERIFY(sock.state() == QAbstractSocket::UnconnectedState || sock.waitForDisconnected(kReplyWaitMs));
    QCOMPARE(sim.receivedLines().size(), 3);

    // A new connection counts again from the start.
    QTcpSocket again;
    again.connectToHost(QHostAddress::LocalHost, sim.port());
    QVERIFY(again.waitForConnected(kReplyWaitMs));
    LineClient c2(&again);
    QCOMPARE(c2.query("SYST:REM?\n"), QByteArray("1\n")); // instrument state survives
    // Four lines in one write: the third ends the connection, so only the first query is answered
    // and the fourth line is never read.
    c2.send("CURR 2\nCURR?\nCURR 3\nCURR?\n");
    QCOMPARE(c2.readLine(), QByteArray("2\n"));
    QVERIFY(again.state() == QAbstractSocket::UnconnectedState || again.waitForDisconnected(kReplyWaitMs));
    // Nothing may have arrived after the reply to the first CURR?.
    QCOMPARE(c2.take(), QByteArray());
    // 3 lines from the first connection plus 3 from this one; the fourth line here is not logged.
    QCOMPARE(sim.receivedLines().size(), 6);
}

void TstLoadSim::newConnectionReplacesOld()
{
    LoadSim sim;
    QTcpSocket first;
    QVERIFY(startTcp(sim, first));
    LineClient c1(&first);
    QCOMPARE(c1.query("CURR?\n"), QByteArray("1\n"));
    QTcpSocket second;
    // Only one link is served at a time: the newcomer takes over and the first socket is closed.
    second.connectToHost(QHostAddress::LocalHost, sim.port());
    QVERIFY(second.waitForConnected(kReplyWaitMs));
    QVERIFY(first.state() == QAbstractSocket::UnconnectedState || first.waitForDisconnected(kReplyWaitMs));
    LineClient c2(&second);
    QCOMPARE(c2.query("CURR?\n"), QByteArray("1\n"));
}

void TstLoadSim::controlChannel()
{
    LoadSim sim;
    QTcpSocket sock;
    // Link misbehaviour that the control channel must not share: only one query answered, and
    // every reply 100 ms late.
    QVERIFY(startTcp(sim, sock, {"--silent-after", "1", "--delay", "100"}));
    LineClient c(&sock);
    sendAll(c, "SYST:REM|CURR 2|INP ON");
    // Ensures the three link lines are in before anything arrives on standard input, which keeps
    // the per-channel logs below fixed.
    QVERIFY(sim.waitForLines(3));
    // Commands typed into standard input reach the same instrument without
    // taking the link from the client and without its misbehaviour.
    sim.control("SIM:TRIP OVP");
    QCOMPARE(sim.controlQuery("SIM:TRIP?"), QStringLiteral("OVP"));
    QCOMPARE(sim.controlQuery("CURR?"), QStringLiteral("2"));
    // The OVP trip set from standard input cuts off the 2 A set through the link.
    QCOMPARE(sim.controlQuery("MEAS:CURR?"), QStringLiteral("0.000"));
    QCOMPARE(sock.state(), QAbstractSocket::ConnectedState);
    // The first link query is still within --silent-after 1, so it is answered and shows the trip.
    QCOMPARE(fields(c.query("MEAS:ALL:INFO?\n")).mid(3), (QStringList{"ON", "OFF", "OFF"}));
    // receivedLines takes a channel name and lists only that channel's lines.
    QCOMPARE(sim.receivedLines(QStringLiteral("tcp")), (QStringList{"SYST:REM", "CURR 2", "INP ON", "MEAS:ALL:INFO?"}));
    QCOMPARE(sim.receivedLines(QStringLiteral("stdin")), (QStringList{"SIM:TRIP OVP", "SIM:TRIP?", "CURR?", "MEAS:CURR?"}));
}

void TstLoadSim::wireLog()
{
    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock));
    LineClient c(&sock);
    // Set one millisecond back, so a log stamp taken at this same moment still passes the >=
    // check.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    // A single write holding a "\r\n" line, an empty line, a backslash and an unterminated tail.
    sock.write("SYST:REM\r\nCURR 2.5\n\n*IDN?\nback\\slash\nno end");
    sock.flush();
    QVERIFY(sim.waitForLines(5));
    // A short pause, so that a sixth entry, if one were made, would already be in the log when its
    // size is checked.
    QTest::qWait(100);
    const QList<LoadSim::Entry> log = sim.log();
    QCOMPARE(log.size(), 5); // the unterminated rest is no line yet
    // The carriage return stays part of the logged line, since only "\n" ends a line; an empty
    // line is logged as an entry of its own.
    const QList<QByteArray> expected = {"SYST:REM\r", "CURR 2.5", "", "*IDN?", "back\\slash"};
    for (int i = 0; i < log.size(); ++i) {
        QCOMPARE(log.at(i).line, expected.at(i));
        QCOMPARE(log.at(i).channel, QStringLiteral("tcp"));
        QVERIFY(log.at(i).time.isValid());
        QVERIFY(log.at(i).time >= before);
        QVERIFY(log.at(i).time <= QDateTime::currentDateTime());
        if (i > 0)
            QVERIFY(log.at(i).time >= log.at(i - 1).time);
    }
    // The raw file: time stamp with milliseconds, control characters escaped.
    QFile f(sim.logPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> raw = f.readAll().split('\n');
    // Each raw file line holds a local time stamp with milliseconds, the channel, then the
    // received line with its carriage return written as an escape.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} tcp SYST:REM\\\\x0d$"))
                .match(QString::fromLatin1(raw.at(0)))
                .hasMatch());
    QVERIFY(raw.at(4).endsWith(" tcp back\\x5cslash"));
    // The *IDN? in the batch must still have been answered.
    QVERIFY(c.readLine().startsWith("Darvik,"));
}

void TstLoadSim::serialLink()
{
    // The simulator takes end b of the pty pair and the test opens end a.
    PtyPair pty;
    QVERIFY(pty.start());
    LoadSim sim;
    // Without --tcp only the serial link is made, so port() stays 0.
    QVERIFY(sim.start({"--serial", pty.b(), "--model", "KTR3042", "--split", "100"}));
    QCOMPARE(sim.port(), quint16(0));

    QSerialPort port;
    port.setPortName(pty.a());
    QVERIFY(port.open(QIODevice::ReadWrite));
    port.setBaudRate(QSerialPort::Baud115200);
    LineClient c(&port);
    // Split replies: the serial worker would see only the first piece.
    const LineClient::Cut odn = c.queryCut("*ODN?\n");
    QCOMPARE(odn.head, QByteArray("Darvik,KTR3042,"));
    QCOMPARE(odn.tail, QByteArray("SIM000001,V1.00\n"));
    // With a 100 ms split, the check uses 80 ms for the same timing slack as over TCP.
    QVERIFY2(odn.tailMs >= 80, qPrintable(QString::number(odn.tailMs)));
    sendAll(c, "SYST:REM|CURR 1.25");
    QCOMPARE(c.query("CURR?\n"), QByteArray("1.25\n"));
    const QList<LoadSim::Entry> log = sim.log();
    // Four lines are logged: *ODN?, SYST:REM, CURR 1.25 and CURR?.
    QCOMPARE(log.size(), 4);
    QCOMPARE(log.at(1).line, QByteArray("SYST:REM"));
    QCOMPARE(log.at(1).channel, QStringLiteral("serial"));
}

void TstLoadSim::badOptions_data()
{
    QTest::addColumn<QStringList>("args");
    // Every row must make the simulator refuse to start: no link option at all, or a value that is
    // out of range or unreadable.
    QTest::newRow("no link") << QStringList{"--log", "/dev/null"};
    QTest::newRow("bad trip") << QStringList{"--tcp", "0", "--trip", "OTP"};
    QTest::newRow("bad delay") << QStringList{"--tcp", "0", "--delay", "-5"};
    QTest::newRow("bad drop") << QStringList{"--tcp", "0", "--drop-after", "0"};
    QTest::newRow("bad port") << QStringList{"--tcp", "70000"};
    QTest::newRow("time scale not finite") << QStringList{"--tcp", "0", "--time-scale", "nan"};
    QTest::newRow("bad flood") << QStringList{"--tcp", "0", "--flood", "-1"};
    QTest::newRow("flood not a number") << QStringList{"--tcp", "0", "--flood", "fast"};
    QTest::newRow("flood text bad escape") << QStringList{"--tcp", "0", "--flood-text", "a\\q"};
    QTest::newRow("flood text empty") << QStringList{"--tcp", "0", "--flood-text", "\\c"};
    QTest::newRow("bad silence") << QStringList{"--tcp", "0", "--silence", "-1"};
    QTest::newRow("silence not finite") << QStringList{"--tcp", "0", "--silence", "inf"};
    // --silence-after is refused unless --silence is also given.
    QTest::newRow("silence-after alone") << QStringList{"--tcp", "0", "--silence-after", "1"};
    QTest::newRow("bad silence-after") << QStringList{"--tcp", "0", "--silence", "1", "--silence-after", "-1"};
    QTest::newRow("bad bytewise") << QStringList{"--tcp", "0", "--bytewise", "0"};
    QTest::newRow("answer without text") << QStringList{"--tcp", "0", "--answer", "CURR?"};
    QTest::newRow("answer to a setting") << QStringList{"--tcp", "0", "--answer", "CURR=1"};
    QTest::newRow("answer short hex") << QStringList{"--tcp", "0", "--answer", "CURR?=\\x4"};
    QTest::newRow("answer no-newline inside") << QStringList{"--tcp", "0", "--answer", "CURR?=a\\cb"};
    QTest::newRow("answer lone backslash") << QStringList{"--tcp", "0", "--answer", "CURR?=a\\"};
    QTest::newRow("answer-once without text") << QStringList{"--tcp", "0", "--answer-once", "*IDN?"};
    QTest::newRow("answer-once to a setting") << QStringList{"--tcp", "0", "--answer-once", "CURR=1"};
    QTest::newRow("delay-once without time") << QStringList{"--tcp", "0", "--delay-once", "CURR?"};
    QTest::newRow("delay-once negative") << QStringList{"--tcp", "0", "--delay-once", "CURR?=-1"};
    QTest::newRow("delay-once not a number") << QStringList{"--tcp", "0", "--delay-once", "CURR?=soon"};
    QTest::newRow("delay-once fraction") << QStringList{"--tcp", "0", "--delay-once", "CURR?=1.5"};
    QTest::newRow("delay-once to a setting") << QStringList{"--tcp", "0", "--delay-once", "CURR=5"};
    QTest::newRow("lose-end-once to a setting") << QStringList{"--tcp", "0", "--lose-end-once", "CURR"};
    QTest::newRow("lose-end-once with a text") << QStringList{"--tcp", "0", "--lose-end-once", "CURR?=1"};
}

void TstLoadSim::badOptions()
{
    QFETCH(QStringList, args);
    ChildProcess p;
    // Runs the binary directly rather than through LoadSim, so its exit code can be checked.
    QVERIFY(p.start(binPath(QStringLiteral("loadsim")), args));
    QVERIFY(p.process().waitForFinished(5000));
    // A refused command line exits with code 2 and never prints the ready message.
    QCOMPARE(p.process().exitCode(), 2);
    QVERIFY(!p.output().contains(QStringLiteral("loadsim ready")));
}

void TstLoadSim::flood_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("control"); // applied once linked and identified
    QTest::addColumn<QByteArray>("unit");     // what the flood repeats
    QTest::addColumn<bool>("serial");

    // Every row floods at 3200 bytes a second.
    QTest::newRow("default line") << QStringList{"--flood", "3200"} << QStringList() << kFloodLine << false;
    // "\c" drops the newline that would otherwise end the flood text, so the unit is just the
    // three bytes.
    QTest::newRow("own text without newline") << QStringList{"--flood", "3200", "--flood-text", "ab\\x01\\c"}
                                              << QStringList() << QByteArray("ab\x01") << false;
    // The run-time text is trimmed and gets a newline added, giving "xyz\n".
    QTest::newRow("started at run time") << QStringList() << QStringList{"SIM:FLOOD:TEXT  xyz ", "SIM:FLOOD 3200"}
                                         << QByteArray("xyz\n") << false;
    QTest::newRow("serial") << QStringList{"--flood", "3200"} << QStringList() << kFloodLine << true;
}

void TstLoadSim::flood()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, control);
    QFETCH(QByteArray, unit);
    QFETCH(bool, serial);
    const int rate = 3200;

    PtyPair pty;
    LoadSim sim;
    QTcpSocket sock;
    QSerialPort port;
    QElapsedTimer t;
    // Started before the simulator, so the elapsed time is never less than how long the flood has
    // been running.
    t.start(); // no flood byte can leave before this
    if (serial) {
        QVERIFY(pty.start());
        QVERIFY(sim.start(args + QStringList{"--serial", pty.b()}));
        QVERIFY(openSerial(port, pty.a()));
    } else {
        QVERIFY(startTcp(sim, sock, args));
    }
    // LineClient sees only a QIODevice, so the same checks run on both kinds of link.
    QIODevice *dev = serial ? static_cast<QIODevice *>(&port) : &sock;
    LineClient c(dev);
    if (!control.isEmpty()) {
        // Quiet until told: the link is identified first.
        QVERIFY(c.query("*ODN?\n").startsWith("Darvik,"));
        QCOMPARE(c.readFor(100), QByteArray());
        for (const QString &cmd : control)
            QVERIFY(sim.controlApply(cmd.toUtf8()));
    }

    // A second's worth comes, and not sooner than the rate allows (a budget
    // of a fifth of a second may go out at once).
    QByteArray data;
    // Collects bytes until 3200 have arrived, one second's worth at this rate.
    QVERIFY(QTest::qWaitFor([&] {
        data += c.take();
        return data.size() >= rate;
    }, kReplyWaitMs));
    // Up to 640 bytes (a fifth of a second) may leave at once; the other 2560 take 0.8 s at 3200 a
    // second, so 700 ms leaves some slack.
    QVERIFY2(t.elapsed() >= 700, qPrintable(QString::number(t.elapsed())));

    // Once stopped, what came is whole repetitions, then the reply.
    QVERIFY(sim.controlApply("SIM:FLOOD OFF"));
    // The query is sent after the flood has stopped, so its reply arrives behind the last flood
    // unit.
    c.send("CURR?\n");
    QVERIFY(QTest::qWaitFor([&] {
        data += c.take();
        // chopped(2) removes the "1\n" reply, so only flood bytes are checked.
        return data.endsWith("1\n") && wholeRepetitions(data.chopped(2), unit);
    }, kReplyWaitMs));
    // Nothing more may arrive, which shows the flood really stopped.
    QCOMPARE(c.readFor(200), QByteArray());
}

void TstLoadSim::floodAtFullSpeedKeepsMemoryFlat()
{
    LoadSim sim;
    // Under AddressSanitizer every freed block waits in a quarantine of up to
    // 256 MB before it is reused, so the simulator's resident memory would grow
    // with every byte the kernel takes from it. Without the quarantine it
    // measures what the simulator keeps. (Programs built without the sanitizer
    // ignore the variable.)
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("quarantine_size_mb=0:thread_local_quarantine_size_kb=0"));
    // The environment must be set before startTcp starts the process, because QProcess reads it at
    // start.
    sim.process().process().setProcessEnvironment(env);
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock));
    // Limits Qt's read buffer on this side, so the flood backs up in the kernel and the simulator
    // rather than in this process.
    sock.setReadBufferSize(16 * 1024); // this side reads nothing for a while
    LineClient c(&sock);
    QVERIFY(c.query("*IDN?\n").startsWith("Darvik,"));
    // residentKb gives the simulator's resident memory in kilobytes.
    const qint64 before = sim.residentKb();
    QVERIFY(before > 0);
    // Rate 0 floods as fast as the link will take the bytes.
    QVERIFY(sim.controlApply("SIM:FLOOD 0"));

    // Samples resident memory 12 times over about 3 s and keeps the highest value.
    qint64 most = before;
    for (int i = 0; i < 12; ++i) {
        QTest::qWait(250);
        most = qMax(most, sim.residentKb());
    }
    // What loadsim keeps waiting is bounded (256 KB of its own); the kernel holds the rest.
    QVERIFY2(most - before < 16 * 1024, qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(before).arg(most)));

    // It was flooding all along: more than its own share waits in the pipe.
    QVERIFY(sim.controlApply("SIM:FLOOD OFF"));
    // Setting 0 lifts the read buffer limit, so everything waiting can be drained.
    sock.setReadBufferSize(0);
    c.send("CURR?\n");
    QByteArray tail;
    qint64 total = 0;
    QVERIFY(QTest::qWaitFor([&] {
        sock.waitForReadyRead(10);
        const QByteArray chunk = sock.readAll();
        total += chunk.size();
        // Keeps only the last flood-line length plus 2 bytes, just enough to see a whole flood
        // line followed by "1\n".
        tail = (tail + chunk).right(kFloodLine.size() + 2);
        return tail.endsWith(kFloodLine + "1\n");
    }, 10000));
    QVERIFY2(total >= 256 * 1024, qPrintable(QString::number(total)));
    // Without the 2-byte reply, everything received must be whole flood lines.
    QCOMPARE((total - 2) % kFloodLine.size(), 0);
}

void TstLoadSim::floodKeepsRepliesWhole_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("plain") << QStringList();
    // Each row adds its own reply shaping on top of a full-speed flood.
    QTest::newRow("split") << QStringList{"--split", "30"};
    QTest::newRow("bytewise") << QStringList{"--bytewise", "3"};
    QTest::newRow("delay and bytewise") << QStringList{"--delay", "50", "--bytewise", "2"};
}

void TstLoadSim::floodKeepsRepliesWhole()
{
    QFETCH(QStringList, args);

    LoadSim sim;
    QTcpSocket sock;
    // --flood 0 is added to each row's options.
    QVERIFY(startTcp(sim, sock, args + QStringList{"--flood", "0"}));
    const QByteArray reply = "Darvik,KTR8548,SIM000001,V1.00\n";
    // Every line is a flood line or the reply: nothing cuts into either.
    int replies = 0;
    QByteArray pending, bad;
    // The first query is sent here; each whole reply then triggers the next, until three have
    // arrived.
    sock.write("*IDN?\n");
    QVERIFY(QTest::qWaitFor([&] {
        sock.waitForReadyRead(10);
        pending += sock.readAll();
        int start = 0;
        int nl;
        // Walks every complete line in pending from start. A line that is neither a flood line nor
        // the reply stops the walk and is kept in bad.
        while (bad.isEmpty() && (nl = pending.indexOf('\n', start)) >= 0) {
            const int len = nl + 1 - start;
            const char *line = pending.constData() + start;
            start = nl + 1;
            // Compares in place, without copying, since most lines are flood lines.
            if (len == kFloodLine.size() && std::memcmp(line, kFloodLine.constData(), size_t(len)) == 0)
                continue;
            if (QByteArray(line, len) != reply) {
                bad = QByteArray(line, len);
            } else if (++replies < 3) {
                sock.write("*IDN?\n");
            }
        }
        // Only the unfinished tail stays in pending for the next round.
        pending.remove(0, start);
        return replies == 3 || !bad.isEmpty();
    }, 10000));
    // Prints at most 200 bytes of the offending line.
    QVERIFY2(bad.isEmpty(), bad.left(200).constData());
}

void TstLoadSim::silence_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<int>("answeredFirst"); // queries answered before the silence

    // A 0.6 s silence. answeredFirst is the number of queries answered before it starts; in the
    // run-time row one query is answered before SIM:SILENCE is sent.
    QTest::newRow("from the first query") << QStringList{"--silence", "0.6"} << QByteArray() << 0;
    QTest::newRow("after two queries") << QStringList{"--silence", "0.6", "--silence-after", "2"} << QByteArray() << 2;
    QTest::newRow("at run time") << QStringList() << QByteArray("SIM:SILENCE 0.6") << 1;
}

void TstLoadSim::silence()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, control);
    QFETCH(int, answeredFirst);

    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock, args));
    LineClient c(&sock);
    for (int i = 0; i < answeredFirst; ++i)
        QCOMPARE(c.query("CURR?\n"), QByteArray("1\n"));
    // The 0.6 s is measured from here, before the silence can begin.
    QElapsedTimer t;
    t.start();
    if (!control.isEmpty())
        QVERIFY(sim.controlApply(control));
    // Unanswered, not answered late; settings still apply.
    c.send("*IDN?\n");
    c.send("CURR 3\n");
    // No reply within 300 ms, which falls inside the 0.6 s silence.
    QCOMPARE(c.readFor(300), QByteArray());
    QByteArray reply;
    // Polls with short queries until one is answered. The *IDN? sent during the silence must not
    // be answered late, so the first line to arrive is the CURR? value.
    QVERIFY(QTest::qWaitFor([&] {
        reply = c.query("CURR?\n", 100);
        return !reply.isEmpty();
    }, kReplyWaitMs));
    QVERIFY2(t.elapsed() >= 600, qPrintable(QString::number(t.elapsed())));
    // The CURR 3 sent during the silence was still applied.
    QCOMPARE(reply, QByteArray("3\n"));
    // Healthy again.
    QVERIFY(c.query("*IDN?\n").startsWith("Darvik,"));
    QVERIFY(sim.receivedLines(QStringLiteral("tcp")).contains(QStringLiteral("CURR 3")));
}

void TstLoadSim::delayAtRunTime()
{
    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock));
    LineClient c(&sock);
    QCOMPARE(c.query("CURR?\n"), QByteArray("1\n"));
    QVERIFY(sim.controlApply("SIM:DELAY 400"));
    QElapsedTimer t;
    t.start();
    QCOMPARE(c.query("CURR?\n", 3000), QByteArray("1\n"));
    QVERIFY2(t.elapsed() >= 400, qPrintable(QString::number(t.elapsed())));
    // Switched off again while a late reply is on its way: replies keep their order.
    c.send("*ODN?\n");
    QVERIFY(sim.controlApply("SIM:DELAY 0"));
    c.send("CURR?\n");
    QVERIFY(c.readLine(3000).startsWith("Darvik,"));
    QCOMPARE(c.readLine(), QByteArray("1\n"));
    QCOMPARE(c.query("SYST:REM?\n"), QByteArray("0\n"));
}

void TstLoadSim::delayOnce_data()
{
    // Each step's lines are sent together; its replies must then come whole,
    // in this order, and not before `minMs` after the send.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QList<QByteArray>>("steps");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QList<int>>("minMs");
    using L = QList<QByteArray>;
    using T = QList<int>;
    const QByteArray idn = "Darvik,KTR8548,SIM000001,V1.00\n";

    // The delay on *IDN? also holds back the CURR? reply behind it, so both arrive at 600 ms.
    QTest::newRow("the replies after it wait") << QStringList{"--delay-once", "*IDN?=600"} << QByteArray()
                                               << L{"*IDN?\nCURR?\n"} << L{idn + "1\n"} << T{600};
    // Two delay-once entries for the same query, matched in any case, are used one per matching
    // query, in the order given.
    QTest::newRow("each one more") << QStringList{"--delay-once", "curr?=400", "--delay-once", "CURR?=500"}
                                   << QByteArray() << L{"CURR?\n", "CURR?\n"} << L{"1\n", "1\n"} << T{400, 500};
    // 300 + 400 = 700: a delay-once adds to --delay.
    QTest::newRow("on top of --delay") << QStringList{"--delay", "300", "--delay-once", "CURR?=400"} << QByteArray()
                                       << L{"CURR?\n"} << L{"1\n"} << T{700};
    QTest::newRow("with an answer-once") << QStringList{"--answer-once", "CURR?=x", "--delay-once", "CURR?=400"}
                                         << QByteArray() << L{"CURR?\n"} << L{"x\n"} << T{400};
    // VOLT? reads 5 here. The delay is on CURR?, and since both are sent together, the whole step
    // waits 500 ms.
    QTest::newRow("at run time") << QStringList() << QByteArray("SIM:DELAY:ONCE curr?=500") << L{"VOLT?\nCURR?\n"}
                                 << L{"5\n1\n"} << T{500};
}

// A delay-once holds back the next such query's reply, and the replies after it.
void TstLoadSim::delayOnce()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, control);
    QFETCH(QList<QByteArray>, steps);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QList<int>, minMs);

    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock, args, control));
    LineClient c(&sock);
    for (int i = 0; i < steps.size(); ++i) {
        QElapsedTimer t;
        t.start();
        c.send(steps.at(i));
        // readBytes takes exactly the expected length, so any extra byte is caught by the final
        // readFor.
        QCOMPARE(c.readBytes(replies.at(i).size()), replies.at(i));
        QVERIFY2(t.elapsed() >= minMs.at(i), qPrintable(QString::number(t.elapsed())));
    }
    // Nothing may be left over, including from an entry that should already be used up.
    QCOMPARE(c.readFor(150), QByteArray());
}

void TstLoadSim::loseEndOnce_data()
{
    // The lines are sent together; the lines read back must then be these,
    // and nothing more.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QByteArray>("send");
    QTest::addColumn<QList<QByteArray>>("lines");
    using L = QList<QByteArray>;
    const QByteArray idn = "Darvik,KTR8548,SIM000001,V1.00\n";
    const QByteArray idnNoEnd = idn.left(idn.size() - 1);

    // The first *IDN? reply lacks its newline, so the CURR? reply "1\n" is glued to it; the second
    // *IDN? reply is whole again.
    QTest::newRow("glued to the next reply") << QStringList{"--lose-end-once", "*IDN?"} << QByteArray()
                                             << QByteArray("*IDN?\nCURR?\n*IDN?\n") << L{idnNoEnd + "1\n", idn};
    // Two entries remove the ends of the first two CURR? replies, so three "1" replies share one
    // line and the fourth comes whole.
    QTest::newRow("header in any case, each one more")
        << QStringList{"--lose-end-once", "curr?", "--lose-end-once", "CURR?"} << QByteArray()
        << QByteArray("Curr?\nCURR?\nCURR?\nCURR?\n") << L{"111\n", "1\n"};
    QTest::newRow("a late reply") << QStringList{"--delay-once", "*IDN?=300", "--lose-end-once", "*IDN?"}
                                  << QByteArray() << QByteArray("*IDN?\nVOLT?\n") << L{idnNoEnd + "5\n"};
    QTest::newRow("an answer-once") << QStringList{"--answer-once", "CURR?=x", "--lose-end-once", "CURR?"}
                                    << QByteArray() << QByteArray("CURR?\nVOLT?\n") << L{"x5\n"};
    // When the reply already has no newline, losing the end uses up the entry without removing
    // anything more.
    QTest::newRow("a reply without an end of its own") << QStringList{"--answer-once", "CURR?=x\\c", "--lose-end-once", "CURR?"}
                                                       << QByteArray() << QByteArray("CURR?\nVOLT?\nCURR?\n")
                                                       << L{"x5\n", "1\n"};
    QTest::newRow("at run time") << QStringList() << QByteArray("SIM:LOSEEND:ONCE *idn?")
                                 << QByteArray("VOLT?\n*IDN?\nCURR?\n*IDN?\n") << L{"5\n", idnNoEnd + "1\n", idn};
}

// A lose-end-once sends the next such reply without its "\n": the next line
// sent is glued to it.
void TstLoadSim::loseEndOnce()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, control);
    QFETCH(QByteArray, send);
    QFETCH(QList<QByteArray>, lines);

    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock, args, control));
    LineClient c(&sock);
    c.send(send);
    // readLine reads up to each "\n", so glued replies come back as one line.
    for (const QByteArray &line : lines)
        QCOMPARE(c.readLine(), line);
    QCOMPARE(c.readFor(150), QByteArray());
}

void TstLoadSim::bytewise_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("minMs"); // the reply's last byte not before this

    const QByteArray idn = "*IDN?\n";
    const QByteArray idnReply = "Darvik,KTR8548,SIM000001,V1.00\n"; // 31 bytes, 30 gaps
    // 30 gaps of 20 ms make 600 ms before the last byte.
    QTest::newRow("bytewise") << QStringList{"--bytewise", "20"} << QByteArray() << idn << idnReply << 600;
    // A 300 ms delay plus 30 gaps of 10 ms.
    QTest::newRow("with delay") << QStringList{"--bytewise", "10", "--delay", "300"} << QByteArray() << idn << idnReply
                                << 600;
    // 29 gaps of 10 ms and the split's 200 ms where the reply is cut.
    QTest::newRow("with split") << QStringList{"--bytewise", "10", "--split", "200"} << QByteArray() << idn << idnReply
                                << 490;
    QTest::newRow("at run time") << QStringList() << QByteArray("SIM:BYTEWISE 20") << idn << idnReply << 600;
    // 27 bytes give 26 gaps of 20 ms, which is 520 ms.
    QTest::newRow("answer") << QStringList{"--bytewise", "20", "--answer", "CURR?=abcdefghijklmnopqrstuvwxyz"}
                            << QByteArray() << QByteArray("curr?\n") << QByteArray("abcdefghijklmnopqrstuvwxyz\n") << 520;
}

void TstLoadSim::bytewise()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, control);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);
    QFETCH(int, minMs);

    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock, args, control));
    QElapsedTimer t;
    t.start();
    // Written and read raw, so each readAll can be counted.
    sock.write(query);
    QByteArray data;
    int reads = 0;
    // Stops as soon as the whole length has arrived, or when the wait runs out.
    while (data.size() < reply.size() && t.elapsed() < kReplyWaitMs) {
        if (sock.waitForReadyRead(50)) {
            data += sock.readAll();
            ++reads;
        }
    }
    QCOMPARE(data, reply);
    QVERIFY2(t.elapsed() >= minMs, qPrintable(QString::number(t.elapsed())));
    // In pieces, not in one go. How many reads it takes depends on how often
    // this process gets to run, so only more than one is asked for.
    QVERIFY2(reads >= 2, qPrintable(QString::number(reads)));

    // For run-time rows, switching bytewise off must bring back whole replies.
    if (!control.isEmpty()) {
        QVERIFY(sim.controlApply("SIM:BYTEWISE OFF"));
        LineClient c(&sock);
        QCOMPARE(c.query(query), reply);
    }
}

void TstLoadSim::answer_data()
{
    // Steps: a query on the link, ">cmd" on the control channel, "?query" asked on
    // the control channel; each with the bytes expected back.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<QByteArray>>("steps");
    QTest::addColumn<QList<QByteArray>>("expected");
    using L = QList<QByteArray>;

    // Answers are fixed texts, sent even when they are not numbers; other queries keep their
    // normal replies.
    QTest::newRow("not a number") << QStringList{"--answer", "MEAS:VOLT?=nan"} << L{"MEAS:VOLT?", "MEAS:CURR?"}
                                  << L{"nan\n", "0.000\n"};
    QTest::newRow("header in any case") << QStringList{"--answer", "meas:volt?=inf"} << L{"Meas:Volt?", "MEAS:VOLT?"}
                                        << L{"inf\n", "inf\n"};
    QTest::newRow("overflowing field") << QStringList{"--answer", "MEAS:ALL:INFO?=1e309,0,0,OFF,OFF,OFF"}
                                       << L{"MEAS:ALL:INFO?"} << L{"1e309,0,0,OFF,OFF,OFF\n"};
    // Escapes in an answer text cover tab, hex bytes (including a zero byte), backslash, carriage
    // return and newline. The explicit length of 9 keeps the zero byte inside the QByteArray.
    QTest::newRow("escapes") << QStringList{"--answer", "*ODN?=a\\tb\\x41\\x00\\\\z\\r\\n"} << L{"*ODN?"}
                             << L{QByteArray("a\tbA\0\\z\r\n", 9)};
    // "\c" sends the answer without a newline.
    QTest::newRow("no newline") << QStringList{"--answer", "CURR?=12\\c"} << L{"CURR?", "VOLT?"} << L{"12", "5\n"};
    QTest::newRow("empty") << QStringList{"--answer", "CURR?="} << L{"CURR?"} << L{"\n"};
    QTest::newRow("nothing at all") << QStringList{"--answer", "CURR?=\\c"} << L{"CURR?", "VOLT?"} << L{"", "5\n"};
    QTest::newRow("10 KB line") << QStringList{"--answer", "*IDN?=" + QString(10240, QLatin1Char('x'))} << L{"*IDN?"}
                                << L{QByteArray(10240, 'x') + '\n'};
    // Only the first '=' separates the query from its text.
    QTest::newRow("unknown query") << QStringList{"--answer", "FOO?=bar=baz"} << L{"FOO?"} << L{"bar=baz\n"};
    QTest::newRow("several") << QStringList{"--answer", "CURR?=a", "--answer", "VOLT?=b"} << L{"VOLT?", "CURR?"}
                             << L{"b\n", "a\n"};
    QTest::newRow("split") << QStringList{"--answer", "CURR?=abcd", "--split", "50"} << L{"CURR?"} << L{"abcd\n"};
    // A query on the control channel ignores --answer.
    QTest::newRow("control channel answers normally") << QStringList{"--answer", "CURR?=z"} << L{"?CURR?", "CURR?"}
                                                      << L{"1", "z\n"};
    // SIM:ANSWER with a query and no text removes the answer, matching the query in any case.
    QTest::newRow("set and removed at run time")
        << QStringList() << L{"CURR?", ">SIM:ANSWER CURR?=x\\x20y", "CURR?", ">SIM:ANSWER curr?", "CURR?"}
        << L{"1\n", "", "x y\n", "", "1\n"};
    // An answer-once is used only by the next matching query.
    QTest::newRow("once") << QStringList() << L{">SIM:ANSWER:ONCE CURR?=first", "VOLT?", "CURR?", "CURR?"}
                          << L{"", "5\n", "first\n", "1\n"};
    QTest::newRow("once before the lasting one")
        << QStringList{"--answer", "CURR?=always"} << L{">SIM:ANSWER:ONCE CURR?=once", "CURR?", "CURR?"}
        << L{"", "once\n", "always\n"};
    // Removing the lasting answer also drops any pending once entry.
    QTest::newRow("removal drops once too") << QStringList() << L{">SIM:ANSWER:ONCE CURR?=o", ">SIM:ANSWER CURR?", "CURR?"}
                                            << L{"", "", "1\n"};
    const QByteArray idn = "Darvik,KTR8548,SIM000001,V1.00\n";
    // Two once entries for *IDN? each answer with nothing; *ODN? is not affected, and the third
    // *IDN? gets the normal reply.
    QTest::newRow("once from the first query, each one more")
        << QStringList{"--answer-once", "*IDN?=\\c", "--answer-once", "*idn?=\\c"} << L{"*IDN?", "*IDN?", "*ODN?", "*IDN?"}
        << L{"", "", idn, idn};
    QTest::newRow("once in the order given")
        << QStringList{"--answer-once", "CURR?=a", "--answer-once", "VOLT?=v", "--answer-once", "CURR?=b"}
        << L{"CURR?", "CURR?", "VOLT?", "CURR?", "VOLT?"} << L{"a\n", "b\n", "v\n", "1\n", "5\n"};
    QTest::newRow("once from the command line before the lasting one")
        << QStringList{"--answer", "CURR?=always", "--answer-once", "CURR?=once"} << L{"CURR?", "CURR?"}
        << L{"once\n", "always\n"};
    // A run-time once entry replaces the pending once entries given on the command line.
    QTest::newRow("once at run time replaces those pending")
        << QStringList{"--answer-once", "CURR?=a", "--answer-once", "CURR?=b"}
        << L{">SIM:ANSWER:ONCE CURR?=c", "CURR?", "CURR?"} << L{"", "c\n", "1\n"};
}

void TstLoadSim::answer()
{
    QFETCH(QStringList, args);
    QFETCH(QList<QByteArray>, steps);
    QFETCH(QList<QByteArray>, expected);

    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock, args));
    LineClient c(&sock);
    for (int i = 0; i < steps.size(); ++i) {
        const QByteArray &step = steps.at(i);
        // '>' steps expect no bytes, so their expected entry is empty.
        if (step.startsWith('>')) {
            QVERIFY(sim.controlApply(step.mid(1)));
        } else if (step.startsWith('?')) {
            QCOMPARE(sim.controlQuery(step.mid(1)).toUtf8(), expected.at(i));
        } else {
            c.send(step + '\n');
            // readBytes reads exactly the expected count; when the expected reply is empty,
            // nothing is read.
            QCOMPARE(c.readBytes(expected.at(i).size()), expected.at(i));
        }
    }
    QCOMPARE(c.readFor(150), QByteArray()); // nothing more, no newline of its own
}

void TstLoadSim::say()
{
    PtyPair pty;
    QVERIFY(pty.start());
    LoadSim sim;
    QTcpSocket sock;
    // Both a TCP link on a free port and a serial link on end b.
    QVERIFY(startTcp(sim, sock, {"--tcp", "0", "--serial", pty.b()}));
    QSerialPort port;
    QVERIFY(openSerial(port, pty.a()));
    LineClient tcp(&sock);
    LineClient serial(&port);

    // On both instrument channels, not on the control channel.
    QVERIFY(sim.controlApply("SIM:SAY hello\\tworld"));
    QCOMPARE(tcp.readLine(), QByteArray("hello\tworld\n"));
    QCOMPARE(serial.readLine(), QByteArray("hello\tworld\n"));
    QVERIFY(!sim.output().contains(QStringLiteral("hello")));
    QVERIFY(sim.controlApply("SIM:SAY 42\\c"));
    // "\c" sends without a newline, so exactly 2 bytes arrive.
    QCOMPARE(tcp.readBytes(2), QByteArray("42"));
    QCOMPARE(serial.readBytes(2), QByteArray("42"));

    // Never into a reply on its way: after its last byte.
    QVERIFY(sim.controlApply("SIM:BYTEWISE 15"));
    tcp.send("*IDN?\n");
    // Reading one byte shows the reply has begun.
    const QByteArray first = tcp.readBytes(1);
    QCOMPARE(first, QByteArray("D"));
    QVERIFY(sim.controlApply("SIM:SAY X"));
    // The say line must wait until the reply's last byte has gone.
    QCOMPARE(first + tcp.readLine(), QByteArray("Darvik,KTR8548,SIM000001,V1.00\n"));
    QCOMPARE(tcp.readLine(), QByteArray("X\n"));
    QCOMPARE(serial.readLine(), QByteArray("X\n"));

    // But ahead of a late reply that has not started.
    QVERIFY(sim.controlApply("SIM:BYTEWISE OFF"));
    QVERIFY(sim.controlApply("SIM:DELAY 500"));
    // The log size before the query, used to wait until the query has been read.
    const int logged = sim.log().size();
    tcp.send("CURR?\n");
    QVERIFY(sim.waitForLines(logged + 1)); // read, its reply waiting
    QVERIFY(sim.controlApply("SIM:SAY early"));
    // A held reply that has not started goes out after the say line.
    QCOMPARE(tcp.readLine(), QByteArray("early\n"));
    QCOMPARE(tcp.readLine(), QByteArray("1\n"));
}

void TstLoadSim::badControlCommands_data()
{
    QTest::addColumn<QByteArray>("command");
    // Each of these control commands must be refused.
    for (const char *cmd : {"SIM:FLOOD -1", "SIM:FLOOD fast", "SIM:FLOOD", "SIM:FLOOD:TEXT \\c", "SIM:FLOOD:TEXT a\\q",
                            "SIM:SILENCE -1", "SIM:SILENCE soon", "SIM:SILENCE nan", "SIM:DELAY -5", "SIM:DELAY",
                            "SIM:DELAY 1.5", "SIM:BYTEWISE 0", "SIM:BYTEWISE", "SIM:ANSWER CURR=1", "SIM:ANSWER =1",
                            "SIM:ANSWER", "SIM:ANSWER:ONCE CURR?", "SIM:ANSWER CURR?=\\x4g", "SIM:SAY a\\cb",
                            "SIM:SAY trailing\\", "SIM:DELAY:ONCE", "SIM:DELAY:ONCE CURR?",
                            "SIM:DELAY:ONCE CURR?=-3", "SIM:DELAY:ONCE CURR=3", "SIM:LOSEEND:ONCE",
                            "SIM:LOSEEND:ONCE CURR", "SIM:LOSEEND:ONCE CURR?=1"})
        QTest::newRow(cmd) << QByteArray(cmd);
}

void TstLoadSim::badControlCommands()
{
    QFETCH(QByteArray, command);

    LoadSim sim;
    QTcpSocket sock;
    QVERIFY(startTcp(sim, sock));
    LineClient c(&sock);
    // Only output that appears after this point counts.
    const int from = sim.output().size();
    QVERIFY(!sim.controlApply(command));
    // The header is the text before the first space. For "SIM:FLOOD" there is no space, so indexOf
    // gives -1 and left(-1) returns the whole command.
    const QString header = QString::fromUtf8(command.left(command.indexOf(' ')));
    // The refusal is reported with the stdin channel prefix followed by the header.
    QVERIFY2(sim.output().mid(from).contains(QStringLiteral("loadsim: stdin: ") + header), qPrintable(sim.output()));
    // Nothing changed: prompt, whole replies, nothing unsolicited.
    QCOMPARE(c.query("CURR?\n", 300), QByteArray("1\n"));
    QCOMPARE(c.readFor(150), QByteArray());
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TstLoadSim)
#include "tst_loadsim.moc"
