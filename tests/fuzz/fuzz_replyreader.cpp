// libFuzzer target for the reply reader: what a line brings in, in any
// order with the reader's steps (reads, the settling and discard before a
// write, a new link), and what comes back when the identity is asked to keep
// in step. Whatever the bytes, a reply taken is one whole line within the
// limit, nothing else is handed out, and the reader's memory stays bounded.
//
// Input: a sequence of steps; each starts with a byte whose low three bits
// choose the step:
//   0, 1, 2  bytes arrive: the next byte is a length n, then n bytes
//   3        a query is read; the next byte's low bit asks the identity
//   4        the settling and discard before a write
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
    ScriptedLine line(false);
    // A read window of nothing: every wait ends at once, so a run is quick.
    ReplyReader reader(0);
    reader.setDevice(&line);
    reader.setMarkerGapMs(0);
    reader.setMarkerWriter([&line](const QByteArray &query) { return line.ask(query); });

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
            const bool identity = i < size && (data[i++] & 1);
            QByteArray reply;
            const ReplyReader::Result r = reader.readLine(&reply, identity ? ReplyReader::markerQuery() : "Q?\n");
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
            reader.settle();
            reader.discardInput();
            break;
        case 5:
            reader.reset();
            break;
        case 6:
            line.onIdentity(take(data, size, i));
            break;
        case 7:
            reader.forgetMarker();
            break;
        }
        const QByteArray marker = reader.marker();
        FUZZ_CHECK(marker.indexOf('\n') < 0 && marker.size() <= ReplyReader::kMaxReplyBytes,
                   "the identity is one line within the limit");
    }
    return 0;
}
