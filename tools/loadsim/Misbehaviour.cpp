/*
 * Holds the shared misbehaviour state and parses the SIM:* commands and their text arguments.
 * command matches a header and checks its argument through the file-local helpers. It then stores
 * a setting, records a per-query answer, delay or lost line end in the hash tables, or emits a
 * signal for the channels (floodChanged, say) or the TCP front end (dropFor). takeReply is called
 * for each query on a misbehaving channel and reads those tables, using up once-entries only when
 * the query is actually answered. Silence is kept on m_clock, either armed for a later query or
 * running until a fixed time.
 */
#include "Misbehaviour.h"

#include <cmath>

namespace {

// Upper bound accepted for the seconds of SIM:SILENCE and SIM:DROP.
const double kMaxSilenceSecs = 1e9;

bool isOff(const QString &arg)
{
    return arg.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0;
}

// Parses a decimal int of at least min; on failure *out is left untouched, so the caller's preset
// value, such as -1, stays.
bool wholeNumber(const QString &arg, int min, int *out)
{
    bool ok = false;
    const int v = arg.toInt(&ok);
    if (!ok || v < min)
        return false;
    *out = v;
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A query header such as "MEAS:VOLT?", in upper case.
bool queryHeader(const QString &text, QByteArray *header)
{
    // Example: " meas:volt? " becomes "MEAS:VOLT?"; a bare "?" is too short, and an inner space,
    // as in "MEAS:VOLT? 1", rejects the text.
    const QString query = text.trimmed().toUpper();
    if (query.size() < 2 || !query.endsWith(QLatin1Char('?')) || query.contains(QLatin1Char(' ')))
        return false;
    *header = query.toUtf8();
    return true;
}

} // namespace

Misbehaviour::Misbehaviour() : floodText(defaultFloodText())
{
    m_clock.start();
}

QByteArray Misbehaviour::defaultFloodText()
{
    QByteArray line;
    // Five-letter pieces reach 65 bytes after 13 rounds and are cut to 63, so with the newline the
    // line is 64 bytes.
    while (line.size() < 63)
        line += "FLOOD";
    line.truncate(63);
    return line + '\n';
}

void Misbehaviour::armSilence(double secs, int afterQueries)
{
    m_silenceSecs = secs;
    m_silenceAfter = afterQueries;
    // -1 means no running silence until takeReply counts past afterQueries.
    m_silenceUntilMs = -1;
}

void Misbehaviour::silenceNow(double secs)
{
    // Disarms any armed silence. With secs 0 the end is now, which ends a running silence at once.
    // Example: 1.2345 s gives 1235 ms, rounded up.
    m_silenceAfter = -1;
    m_silenceUntilMs = m_clock.elapsed() + qint64(std::ceil(secs * 1000));
}

void Misbehaviour::setAnswer(const QByteArray &header, const QByteArray &text, bool once, OnceAnswer how)
{
    // A lasting answer overwrites one for the same header; ReplacePending swaps the whole pending
    // once-list for this one text.
    if (!once)
        m_answers.insert(header, text);
    else if (how == Queue)
        m_answersOnce[header].append(text);
    else
        m_answersOnce.insert(header, {text});
}

void Misbehaviour::removeAnswer(const QByteArray &header)
{
    // Clears lasting and pending once-answers, but leaves delay-once and lose-end entries in
    // place.
    m_answers.remove(header);
    m_answersOnce.remove(header);
}

void Misbehaviour::addDelayOnce(const QByteArray &header, int ms)
{
    m_delaysOnce[header].append(ms);
}

void Misbehaviour::addLoseEndOnce(const QByteArray &header)
{
    ++m_loseEndsOnce[header];
}

bool Misbehaviour::takeReply(const QByteArray &header, QByteArray *reply, int *extraDelayMs)
{
    if (extraDelayMs)
        *extraDelayMs = 0;
    // A query with an empty instrument reply and no set answer is left out of every count, so it
    // neither advances the armed silence nor uses up once-entries.
    if (reply->isEmpty() && !m_answers.contains(header) && !m_answersOnce.contains(header))
        return false; // nothing to answer: not counted
    ++m_queries;
    // silenceNow sets m_silenceAfter to -1, so this fires only once. Example: afterQueries 2
    // answers queries 1 and 2, and query 3 starts the silence.
    if (m_silenceAfter >= 0 && m_queries > m_silenceAfter)
        silenceNow(m_silenceSecs); // the armed silence starts with this query
    const bool inSilence = m_silenceUntilMs >= 0 && m_clock.elapsed() < m_silenceUntilMs;
    // Suppressed queries return before repliesSent and before any once-entry is consumed, so
    // once-answers, delays and lost ends wait for a query that is answered.
    if (silent || inSilence || (silentAfter >= 0 && repliesSent >= silentAfter))
        return false;
    ++repliesSent;
    // A once-answer takes precedence over a lasting one; an empty once-answer (text "\c") leaves
    // an empty reply.
    const auto once = m_answersOnce.find(header);
    if (once != m_answersOnce.end()) {
        *reply = once.value().takeFirst();
        if (once.value().isEmpty())
            m_answersOnce.erase(once);
    } else {
        const auto it = m_answers.constFind(header);
        if (it != m_answers.constEnd())
            *reply = it.value();
    }
    // The delay-once is only reported here; the channel adds it when it queues the reply.
    const auto delay = m_delaysOnce.find(header);
    if (delay != m_delaysOnce.end()) {
        const int ms = delay.value().takeFirst();
        if (delay.value().isEmpty())
            m_delaysOnce.erase(delay);
        if (extraDelayMs)
            *extraDelayMs = ms;
    }
    const auto loseEnd = m_loseEndsOnce.find(header);
    if (loseEnd != m_loseEndsOnce.end()) {
        // The count drops even when the reply has no final "\n" to remove.
        if (--loseEnd.value() == 0)
            m_loseEndsOnce.erase(loseEnd);
        if (reply->endsWith('\n'))
            reply->chop(1);
    }
    return true;
}

// Works on UTF-8 bytes, so \xHH inserts one raw byte. Examples: "1.5" gives "1.5\n", "OK\c" gives
// "OK", "\c" alone gives an empty text, and an empty text gives "\n".
bool Misbehaviour::decodeText(const QString &text, QByteArray *out, QString *error)
{
    const QByteArray in = text.toUtf8();
    QByteArray decoded;
    decoded.reserve(in.size() + 1);
    bool newline = true;
    for (int i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c != '\\') {
            decoded += c;
            continue;
        }
        if (i + 1 >= in.size()) {
            *error = QStringLiteral("a lone \\ at the end (write \\\\ for a backslash)");
            return false;
        }
        const char e = in.at(++i);
        switch (e) {
        case 'n': decoded += '\n'; break;
        case 'r': decoded += '\r'; break;
        case 't': decoded += '\t'; break;
        case '\\': decoded += '\\'; break;
        case 'x': {
            const int hi = i + 1 < in.size() ? hexDigit(in.at(i + 1)) : -1;
            const int lo = i + 2 < in.size() ? hexDigit(in.at(i + 2)) : -1;
            if (hi < 0 || lo < 0) {
                *error = QStringLiteral("\\x needs two hex digits");
                return false;
            }
            decoded += char(hi * 16 + lo);
            i += 2;
            break;
        }
        case 'c':
            // \c must be the last byte; it only suppresses the appended newline.
            if (i + 1 != in.size()) {
                *error = QStringLiteral("\\c may only end the text");
                return false;
            }
            newline = false;
            break;
        default:
            *error = QStringLiteral("unknown escape \\%1 (known: \\n \\r \\t \\\\ \\xHH, \\c at the end)")
                         .arg(QLatin1Char(e));
            return false;
        }
    }
    // A text already ending in "\n", whether decoded or literal, gets no second one.
    if (newline && !decoded.endsWith('\n'))
        decoded += '\n';
    *out = decoded;
    return true;
}

bool Misbehaviour::parseAnswer(const QString &assignment, bool needText, QByteArray *header, QByteArray *text,
                               bool *hasText, QString *error)
{
    // Only the first '=' separates, so the text may itself contain '='; without '=', the whole
    // argument must be a query header.
    const int eq = assignment.indexOf(QLatin1Char('='));
    if (!queryHeader(eq < 0 ? assignment : assignment.left(eq), header)) {
        *error = QStringLiteral("needs QUERY=TEXT with a query header such as MEAS:VOLT?");
        return false;
    }
    *hasText = eq >= 0;
    if (eq < 0) {
        if (needText) {
            *error = QStringLiteral("needs QUERY=TEXT");
            return false;
        }
        text->clear();
        return true;
    }
    return decodeText(assignment.mid(eq + 1), text, error);
}

bool Misbehaviour::parseDelay(const QString &assignment, QByteArray *header, int *ms, QString *error)
{
    const int eq = assignment.indexOf(QLatin1Char('='));
    // The '=' is required; the milliseconds are trimmed before parsing.
    if (eq < 0 || !queryHeader(assignment.left(eq), header) || !wholeNumber(assignment.mid(eq + 1).trimmed(), 0, ms)) {
        *error = QStringLiteral("needs QUERY=MS with a query header such as MEAS:VOLT? and a whole number of "
                                "milliseconds of at least 0");
        return false;
    }
    return true;
}

bool Misbehaviour::parseQuery(const QString &text, QByteArray *header, QString *error)
{
    if (!queryHeader(text, header)) {
        *error = QStringLiteral("needs a query header such as MEAS:VOLT?");
        return false;
    }
    return true;
}

bool Misbehaviour::command(const QString &header, const QString &arg, QString *error, bool *refused)
{
    // Exact, case-sensitive comparison against the header as the caller passes it.
    const auto is = [&](const char *h) { return header == QLatin1String(h); };
    // Returns true, so a refused command still counts as a SIM:* command and is not passed to the
    // instrument, while no state changes.
    const auto refuse = [&](const QString &why) {
        *error = header + QLatin1Char(' ') + why;
        *refused = true;
        return true;
    };
    *refused = false;

    if (is("SIM:FLOOD")) {
        // OFF leaves rate at -1, which stops the flood.
        int rate = -1;
        if (!isOff(arg) && !wholeNumber(arg, 0, &rate))
            return refuse(QStringLiteral("takes a rate in bytes per second (0: full speed) or OFF"));
        floodRate = rate;
        emit floodChanged();
    } else if (is("SIM:FLOOD:TEXT")) {
        QByteArray text;
        QString why;
        if (!decodeText(arg, &text, &why))
            return refuse(why);
        // Only a text of just \c decodes to empty, since any other text gets a newline.
        if (text.isEmpty())
            return refuse(QStringLiteral("needs a text that is not empty"));
        floodText = text;
        emit floodChanged();
    } else if (is("SIM:SILENCE")) {
        bool ok = false;
        const double secs = arg.toDouble(&ok);
        if (!ok || !std::isfinite(secs) || secs < 0 || secs > kMaxSilenceSecs)
            return refuse(QStringLiteral("takes a number of seconds of at least 0"));
        // Starts at once and cancels a silence armed from the command line.
        silenceNow(secs);
    } else if (is("SIM:DROP")) {
        bool ok = false;
        const double secs = arg.toDouble(&ok);
        if (!ok || !std::isfinite(secs) || secs < 0 || secs > kMaxSilenceSecs)
            return refuse(QStringLiteral("takes a number of seconds of at least 0"));
        // Only emitted; closing and reopening are the TCP front end's work.
        emit dropFor(secs);
    } else if (is("SIM:DELAY")) {
        int ms = 0;
        if (!wholeNumber(arg, 0, &ms))
            return refuse(QStringLiteral("takes a whole number of milliseconds of at least 0"));
        delayMs = ms;
    } else if (is("SIM:BYTEWISE")) {
        int ms = -1;
        if (!isOff(arg) && !wholeNumber(arg, 1, &ms))
            return refuse(QStringLiteral("takes a whole number of milliseconds of at least 1, or OFF"));
        bytewiseMs = ms;
    } else if (is("SIM:ANSWER") || is("SIM:ANSWER:ONCE")) {
        const bool once = is("SIM:ANSWER:ONCE");
        QByteArray query, text;
        bool hasText = false;
        QString why;
        // ANSWER:ONCE requires "=TEXT"; plain ANSWER without it removes the answers for that
        // query.
        if (!parseAnswer(arg, once, &query, &text, &hasText, &why))
            return refuse(why);
        if (hasText)
            setAnswer(query, text, once);
        else
            removeAnswer(query);
    } else if (is("SIM:DELAY:ONCE")) {
        QByteArray query;
        int ms = 0;
        QString why;
        if (!parseDelay(arg, &query, &ms, &why))
            return refuse(why);
        addDelayOnce(query, ms);
    } else if (is("SIM:LOSEEND:ONCE")) {
        QByteArray query;
        QString why;
        if (!parseQuery(arg, &query, &why))
            return refuse(why);
        addLoseEndOnce(query);
    } else if (is("SIM:SAY")) {
        QByteArray text;
        QString why;
        if (!decodeText(arg, &text, &why))
            return refuse(why);
        emit say(text);
    } else {
        // Not a SIM:* misbehaviour command, so the caller hands the line to the instrument.
        return false;
    }
    return true;
}
