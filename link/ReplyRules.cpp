/*
 * Classifies and checks instrument reply texts for the link workers. A query's key decides how its
 * reply is judged: keys in the fixed text list count as received when non-blank, and others must
 * pass the numeric test. replyFits then narrows word replies to a small vocabulary per key. Number
 * parsing rejects NaN, infinities and overflow. Byte replies are cut at the first NUL and decoded
 * as UTF-8.
 */
#include "ReplyRules.h"

#include "DataPack.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>
#include <limits>

const char *const kNoSuffixDebugLine = "没有找到冒号或冒号后没有字符";

bool isNumeric(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // Static, so the pattern is built once. Case-insensitive, so e and E both mark the exponent;
    // no sign may precede the mantissa, so "-1" fails here.
    static const QRegularExpression re(QStringLiteral("^\\d*\\.?\\d*(?:e[+-]?\\d+)?$"),
                                       QRegularExpression::CaseInsensitiveOption);
    if (!re.match(t).hasMatch())
        return false;
    // The pattern also takes a lone point and texts such as "1e309"; only
    // the overflow is no number (a lone point stays one, as it always was).
    // (QString::toDouble gives an infinity for an overflow.)
    bool ok = false;
    const double v = t.toDouble(&ok);
    return std::isfinite(v);
}

bool toFiniteDouble(const QString &text, double *value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool toFiniteFloat(const QString &text, float *value)
{
    double v = 0;
    // Compared as a double before narrowing: "1e39" parses to a finite double above float's
    // maximum, so it gives false rather than becoming an infinite float.
    if (!toFiniteDouble(text, &v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
        return false;
    *value = float(v);
    return true;
}

const QStringList &textReplyKeys()
{
    static const QStringList keys = {
        QStringLiteral("SYS:DEVTYPE:P"),      QStringLiteral("SYS:UDEVTYPE:P"),
        QStringLiteral("SYS:REM:P"),          QStringLiteral("SYS:ERROR:P"),
        QStringLiteral("LIST:LOAD:L"),        QStringLiteral("SYS:MODE:P"),
        QStringLiteral("SYS:OUT:M"),          QStringLiteral("CV:SLEW:RISE:L"),
        QStringLiteral("CV:SLEW:FALL:L"),     QStringLiteral("CR:SLEW:RISE:L"),
        QStringLiteral("CR:SLEW:FALL:L"),     QStringLiteral("CP:SLEW:RISE:L"),
        QStringLiteral("CP:SLEW:FALL:L"),     QStringLiteral("SYS:FUNC:M"),
        QStringLiteral("SYS:SHOUT:M"),        QStringLiteral("CCD:MODE:L"),
        QStringLiteral("SYS:PARALLEL:P"),     QStringLiteral("SYS:PARNUM:P"),
        QStringLiteral("SYS:BAT:CSTOP_EN:L"), QStringLiteral("SYS:BAT:VSTOP_EN:L"),
        QStringLiteral("SYS:BAT:TMSTOP_EN:L"), QStringLiteral("SYS:ALL:M"),
        QStringLiteral("SYS:PARSM:P"),        QStringLiteral("DCAC:MODE:L"),
    };
    return keys;
}

bool isTextReplyKey(const QString &key)
{
    return textReplyKeys().contains(key, Qt::CaseSensitive);
}

int replyStatus(const QString &key, const QString &reply)
{
    if (isTextReplyKey(key))
        return reply.trimmed().isEmpty() ? DataPack::NoReply : DataPack::Received;
    // Not trimmed here: an all-spaces reply is not empty, so it reaches isNumeric, which trims it
    // to nothing and yields NotNumeric.
    if (reply.isEmpty())
        return DataPack::NoReply;
    return isNumeric(reply) ? DataPack::Received : DataPack::NotNumeric;
}

bool replyFits(const QString &key, const QString &reply)
{
    if (replyStatus(key, reply) != DataPack::Received)
        return false;
    static const QStringList offOn = {QStringLiteral("OFF"), QStringLiteral("ON")};
    static const QStringList slew = {QStringLiteral("FAST"), QStringLiteral("NORM"), QStringLiteral("SLOW")};
    static const QHash<QString, QStringList> words = {
        {QStringLiteral("SYS:OUT:M"), offOn},
        {QStringLiteral("SYS:SHOUT:M"), offOn},
        {QStringLiteral("SYS:BAT:CSTOP_EN:L"), offOn},
        {QStringLiteral("SYS:BAT:VSTOP_EN:L"), offOn},
        {QStringLiteral("SYS:BAT:TMSTOP_EN:L"), offOn},
        {QStringLiteral("CV:SLEW:RISE:L"), slew},
        {QStringLiteral("CV:SLEW:FALL:L"), slew},
        {QStringLiteral("CR:SLEW:RISE:L"), slew},
        {QStringLiteral("CR:SLEW:FALL:L"), slew},
        {QStringLiteral("CP:SLEW:RISE:L"), slew},
        {QStringLiteral("CP:SLEW:FALL:L"), slew},
        {QStringLiteral("CCD:MODE:L"), {QStringLiteral("CONTINUOUS"), QStringLiteral("PULSE")}},
        {QStringLiteral("DCAC:MODE:L"), {QStringLiteral("DC"), QStringLiteral("AC")}},
        {QStringLiteral("SYS:FUNC:M"),
         {QStringLiteral("RESISTANCE"), QStringLiteral("CURRENT"), QStringLiteral("VOLTAGE"),
          QStringLiteral("POWER"), QStringLiteral("DYNAMIC")}},
    };
    const auto it = words.constFind(key);
    // Keys without a word list pass once received. For listed keys the reply is trimmed and
    // upper-cased, so " on\n" matches "ON".
    return it == words.constEnd() || it->contains(reply.trimmed().toUpper());
}

QString replyText(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    // A reply with no NUL is taken whole; "12\0xx" gives "12".
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

QChar routingSuffix(const QString &key)
{
    const int colon = key.lastIndexOf(QLatin1Char(':'));
    // For "SYS:OUT:M" the last colon is at index 7, giving 'M'. For "ABC:" colon + 1 equals the
    // size, so the result is a null QChar.
    if (colon < 0 || colon + 1 >= key.size())
        return QChar();
    return key.at(colon + 1);
}

QString logPrefix(const QString &text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    // With the default of 64, a 100-character text gives its first 64 characters followed by
    // "...(100 chars)". The count is the full size, not the cut one.
    return text.left(maxChars) + QStringLiteral("...(%1 chars)").arg(text.size());
}
