// libFuzzer target for the reply reader: what a line brings in, in any
// order with the reader's steps (reads, the discard before a write, the
// tick's end, a new link), and what comes back when the identity is asked to keep
// in step. Whatever the bytes, a reply taken is one whole line within the
// limit, nothing else is handed out, and the reader's memory stays bounded.
//
// Input: a sequence of steps; each starts with a byte whose low three bits
// choose the step:
//   0, 1, 2  bytes arrive: the next byte is a length n, then n bytes
//   3        a query is read (when the reader is ready for it); the next
//            byte: bit 0 the identity query, bit 1 the reply must be a number,
//            bit 2 a new tick
//   4        the discard before a write, or the tick's end
//   5        a new link (reset)
//   6        what comes when the identity is next asked: a length n, n bytes
//   7        the identity is forgotten

#include "FuzzCheck.h"
#include "ReplyReader.h"
#include "ScriptedLine.h"

#include <QByteArray>

#include <cstdint>

namespace {
QByteArray take(const uint8_t *data, size_t size, size_t &i)
{
    if (i >= size)
        return QByteArray();
    const size_t want = data[i++];
    const size_t n = std::min(want, size - i);
    const QByteArray bytes(reinterpret_cast<const char *>(data + i), int(n));
    i += n;
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ScriptedLine line;
    ReplyReader reader(20);
    reader.setClock(line.clock());
    reader.setDevice(&line);
    reader.setAskWriter([&line](const QByteArray &query) { return line.ask(query); });

    int identityReads = 0; // the caller's identity queries: each may count as an ask
    size_t i = 0;
    while (i < size) {
        const uint8_t step = data[i++] & 7;
        switch (step) {
        case 0:
        case 1:
        case 2:
            line.arrive(take(data, size, i));
            break;
        case 3: {
            const uint8_t how = i < size ? data[i++] : 0;
            if (how & 4)
                reader.beginTick();
            if (!reader.readyForQuery())
                break;
            const auto number = [](const QByteArray &l) {
                bool ok = false;
                l.trimmed().toDouble(&ok);
                return ok;
            };
            QByteArray reply;
            identityReads += (how & 1) ? 1 : 0;
            const ReplyReader::Result r
                = reader.readLine(&reply, (how & 1) ? ReplyReader::identityQuery() : "Q?\n",
                                  (how & 2) ? ReplyReader::Fits(number) : ReplyReader::Fits());
            if (r == ReplyReader::Complete) {
                FUZZ_CHECK(!reply.isEmpty() && reply.endsWith('\n'), "a reply is a whole line");
                FUZZ_CHECK(reply.indexOf('\n') == reply.size() - 1, "a reply is one line");
                FUZZ_CHECK(reply.size() <= ReplyReader::kMaxReplyBytes, "a reply within the limit");
            } else {
                FUZZ_CHECK(reply.isEmpty(), "no reply handed out without a whole line");
            }
            break;
        }
        case 4:
            if (i < size && (data[i++] & 1)) {
                reader.endTick();
            } else {
                reader.discardInput();
            }
            break;
        case 5:
            reader.reset();
            break;
        case 6:
            line.onIdentity(take(data, size, i));
            break;
        case 7:
            reader.forgetIdentity();
            break;
        }
        const QByteArray identity = reader.identity();
        FUZZ_CHECK(identity.indexOf('\n') < 0 && identity.size() <= ReplyReader::kMaxReplyBytes,
                   "the identity is one line within the limit");
        FUZZ_CHECK(reader.asksCounted() >= 0 && reader.oldIdentities() >= 0, "counts are never negative");
        FUZZ_CHECK(reader.asksCounted() + reader.oldIdentities() <= line.identityQueries() + identityReads,
                   "nothing is owed that was not asked");
        FUZZ_CHECK(!reader.inStep() || (reader.asksCounted() == 0 && !reader.identity().isEmpty()),
                   "in step, the identity is known and no ask is still counted");
    }
    return 0;
}
