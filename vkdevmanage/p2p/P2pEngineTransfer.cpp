// Numbered reliable transfer on a connected channel (fragments, end
// packets, acknowledgements, retransmission, flow control) and the bridging
// of a mapping's TCP connections and configuration datagrams.
#include "P2pEngine.h"

#include "P2pChannel.h"
#include "P2pPortMap.h"
#include "TunnelConnection.h"
#include "TunnelListener.h"

#include "DeviceConfig.h"
#include "DeviceManager.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace P2p;

namespace {

// Retries of one fragment before retransmitScan closes its connection, the cap on the oldest
// sequence's backoff shift, and the longest timeout in milliseconds.
constexpr int kMaxRetries = 12;
constexpr int kMaxBackoff = 13;
constexpr int64_t kMaxRto = 20000;
// Fragments of one message at most (a read of 1580 bytes gives two).
constexpr int kMaxFragments = 15;

// Free entries of a channel's send queue.
int queueRoom(const P2pChannel *c) { return int(P2pEngine::kMaxSendQueue - c->sendQueue.size()); }
// A message takes an entry per fragment and one for its end packet.
const int kMessageEntries = 2;

// Controls carry 255 at bytes 8, 9 and 11, where data fragments carry the connection id and zeros.
bool isControl(const uint8_t *d) { return d[8] == 255 && d[9] == 255 && d[11] == 255; }

} // namespace

// ---------------------------------------------------------------- sending

// Every fragment that goes out stays queued, and counted in flight, until
// it is acknowledged: the callers make room first. One that finds the queue
// full (or its place taken) sends nothing.
bool P2pEngine::queueAndSend(P2pChannel *c, const uint8_t *d, int n, uint16_t seq, uint8_t index, uint8_t connId,
                             int delayMs)
{
    if (queueRoom(c) < 1)
        return false;
    for (const QueuedFragment &q : c->sendQueue)
        if (q.sequence == seq && q.index == index)
            return false;
    QueuedFragment f;
    f.data.assign(d, d + n);
    f.sequence = seq;
    f.index = index;
    // The retransmission clock starts now even when the send is delayed; with delayMs > 0 and no
    // path target, the fragment stays queued and only retransmission sends it.
    f.lastSend = nowMs();
    f.connectionId = connId;
    c->sendQueue.push_back(f);
    c->bytesInFlight += n;
    if (delayMs > 0) {
        uint32_t address = 0;
        uint16_t port = 0;
        if (pathTarget(c, c->path, &address, &port))
            m_delayed.add(c->handle(), address, port, d, n, delayMs);
    } else {
        sendOnPath(c, c->path, d, n);
    }
    return true;
}

void P2pEngine::sendTunnelData(P2pChannel *c, TunnelConnection *t)
{
    if (c->state != P2pChannel::Connected)
        return;
    // Controls held back go first; until they are out nothing is read.
    if (!sendHeldControls(c))
        return;
    while (c->bytesInFlight + kBufferSize < kFlowWindow) {
        // A message needs an entry per fragment and one for its end packet.
        // With no room for two the socket is left unread: data already
        // waiting raises no new notification, so the acknowledgement that
        // frees the queue reads again (readAgain).
        const int room = queueRoom(c);
        if (room < kMessageEntries)
            return;
        // One entry is kept for the end packet and each other entry takes kMaxFragmentData bytes:
        // with room 3 the read is capped at two fragments' data.
        const int limit = std::min(kMaxTunnelRead, (room - 1) * kMaxFragmentData);
        uint8_t data[kMaxTunnelRead];
        const int n = t->receive(data, limit);
        if (n == 0) {
            onTunnelClosed(c, t);
            return;
        }
        if (n < 0)
            return;
        // Ceiling division: exactly kMaxFragmentData bytes gives one fragment, one byte more gives
        // two.
        const int count = (n - 1) / kMaxFragmentData + 1;
        const uint16_t seq = c->sendSeq;
        uint8_t *b = m_send;
        for (int i = 0; i < count; ++i) {
            const int off = i * kMaxFragmentData;
            const int len = std::min(kMaxFragmentData, n - off);
            // Bytes 6 and 7 hold count and index, byte 8 the connection id, byte 13 marks a device
            // sender, and bytes 16 to 19 hold the whole read's length.
            std::memset(b, 0, kFragmentHeader);
            header(b, Data, SubChannel);
            setLe16(b + 4, seq);
            b[6] = uint8_t(count);
            b[7] = uint8_t(i);
            b[8] = t->id();
            b[12] = 1;
            b[13] = m_role == RoleDevice ? 1 : 0;
            setLe32(b + 16, uint32_t(n));
            std::memcpy(b + kFragmentHeader, data + off, size_t(len));
            queueAndSend(c, b, kFragmentHeader + len, seq, uint8_t(i), t->id(), 0);
        }
        // The end packet is the first LenEnd bytes of the last fragment's header with index set to
        // count; the receiver answers it with an acknowledgement.
        b[7] = uint8_t(count);
        queueAndSend(c, b, LenEnd, seq, uint8_t(count), t->id(), 0);
        c->sendSeq = uint16_t(seq + 1);
    }
}

// A control and its end packet take two entries of the send queue. Without
// them, or while earlier controls still wait, the control is held and goes
// out (queued) as acknowledgements free the queue.
void P2pEngine::sendTunnelControl(P2pChannel *c, bool open, uint8_t connId)
{
    if (c->heldControls.empty() && queueRoom(c) >= kMessageEntries)
        transmitControl(c, open, connId);
    else
        holdControl(c, open, connId);
}

void P2pEngine::holdControl(P2pChannel *c, bool open, uint8_t connId)
{
    std::deque<HeldControl> &held = c->heldControls;
    // Searching from the newest entry lets the latest pending control for this id decide.
    auto last = std::find_if(held.rbegin(), held.rend(), [connId](const HeldControl &h) {
        return h.connectionId == connId;
    });
    // Examples: held [open 5] plus close 5 leaves []; [close 5, open 5] plus close 5 leaves [close
    // 5]; a second close is dropped. Opens are always appended.
    if (!open && last != held.rend()) {
        // A close already waits for this id: one is enough. An open that
        // never went out is dropped with the close: the peer never heard of
        // the connection, and none of its data was read.
        if (last->open)
            held.erase(std::next(last).base());
        return;
    }
    held.push_back({open, connId});
}

bool P2pEngine::sendHeldControls(P2pChannel *c)
{
    // Stops when the channel leaves Connected or fewer than two entries are free; the rest stay in
    // order for the next acknowledgement.
    while (!c->heldControls.empty() && c->state == P2pChannel::Connected
           && queueRoom(c) >= kMessageEntries) {
        const HeldControl h = c->heldControls.front();
        c->heldControls.pop_front();
        transmitControl(c, h.open, h.connectionId);
    }
    return c->heldControls.empty();
}

void P2pEngine::transmitControl(P2pChannel *c, bool open, uint8_t connId)
{
    // Bytes 8, 9 and 11 are 255 for a control, byte 10 is 1 open or 2 close, byte 21 the id; an
    // open adds the address text at 22 and the port big-endian at 42 and 43.
    uint8_t b[LenControl] = {};
    header(b, Data, SubChannel);
    const uint16_t seq = c->sendSeq;
    setLe16(b + 4, seq);
    b[6] = 1;
    b[7] = 0;
    b[8] = 255;
    b[9] = 255;
    b[10] = open ? 1 : 2;
    b[11] = 255;
    b[12] = 1;
    b[16] = 24;
    b[17] = m_role == RoleDevice ? 1 : 0;
    b[21] = connId;
    if (open) {
        writeText(b, 22, 16, c->targetAddr);
        b[42] = uint8_t(c->targetPort >> 8);
        b[43] = uint8_t(c->targetPort);
    }
    queueAndSend(c, b, LenControl, seq, 0, connId, 0);
    // The end packet reuses the control's first LenEnd bytes with index 1 and goes out through the
    // delayed-send queue after one millisecond.
    b[7] = 1;
    queueAndSend(c, b, LenEnd, seq, 1, connId, 1);
    c->sendSeq = uint16_t(seq + 1);
}

void P2pEngine::resend(P2pChannel *c, QueuedFragment &f)
{
    // Restamping lastSend restarts the timeout; resent keeps this fragment out of round-trip
    // sampling, since its acknowledgement could answer either send.
    f.lastSend = nowMs();
    f.resent = true;
    ++m_resends;
    sendOnPath(c, c->path, f.data.data(), int(f.data.size()));
}

// ---------------------------------------------------------------- receiving

void P2pEngine::receiveFragment(P2pChannel *c, const uint8_t *d, int n)
{
    c->idle = 0;
    if (n < kFragmentHeader)
        return;
    const uint16_t seq = le16(d + 4);
    const uint8_t count = d[6];
    const uint8_t index = d[7];
    // count must be 1 to kMaxFragments; index may equal count only for the end packet.
    if (count == 0 || count > kMaxFragments || index > count)
        return;
    if (index == count) {
        // The end packet asks for the acknowledgement; it carries no data.
        sendAck(c, seq, count, d[8]);
        return;
    }
    if (seq == c->expectedSeq && index == c->expectedIndex) {
        deliverInOrder(c, d, n);
        return;
    }
    // Only fragments up to kMaxReorder sequences ahead are buffered; older ones, and indexes of
    // the expected sequence already delivered, are dropped.
    const int16_t diff = seqDiff(seq, c->expectedSeq);
    if (diff < 0 || diff > int16_t(kMaxReorder) || (diff == 0 && index < c->expectedIndex))
        return;
    // A duplicate of a buffered fragment is ignored, and the buffer never grows past kMaxReorder
    // entries.
    for (const QueuedFragment &q : c->reorderQueue)
        if (q.sequence == seq && q.index == index)
            return;
    if (c->reorderQueue.size() >= kMaxReorder)
        return;
    QueuedFragment f;
    f.data.assign(d, d + n);
    f.sequence = seq;
    f.index = index;
    c->reorderQueue.push_back(f);
}

void P2pEngine::deliverInOrder(P2pChannel *c, const uint8_t *d, int n)
{
    std::vector<uint8_t> current(d, d + n);
    for (;;) {
        if (!deliverOne(c, current.data(), int(current.size())))
            return;
        // Delivery can lead to the channel's removal, so c is checked before further use.
        if (!isChannel(c))
            return;
        // Entries older than the new expected sequence can never be delivered and are pruned
        // first.
        c->reorderQueue.remove_if([c](const QueuedFragment &q) { return seqDiff(q.sequence, c->expectedSeq) < 0; });
        auto it = std::find_if(c->reorderQueue.begin(), c->reorderQueue.end(), [c](const QueuedFragment &q) {
            return q.sequence == c->expectedSeq && q.index == c->expectedIndex;
        });
        if (it == c->reorderQueue.end())
            return;
        current.swap(it->data);
        c->reorderQueue.erase(it);
    }
}

// Delivers the expected packet and advances; false stops the delivery.
bool P2pEngine::deliverOne(P2pChannel *c, const uint8_t *d, int n)
{
    const uint8_t count = d[6];
    const uint8_t index = d[7];
    c->expectedCount = count;
    {
        if (isControl(d)) {
            // An unrecognised or short control returns false, and the expected position does not
            // advance.
            if (d[12] > 1 || n < LenControl)
                return false;
            const uint8_t connId = d[21];
            if (d[10] == 1) {
                char address[17];
                // The address is at most 16 characters, read into a 17-byte buffer; the port is
                // big-endian at 42 and 43.
                readText(d, n, 22, 16, address, sizeof address);
                openTunnelTo(c, connId, address, uint16_t((d[42] << 8) | d[43]));
            } else if (d[10] == 2) {
                if (TunnelConnection *t = c->connection(connId)) {
                    onTunnelClosed(c, t);
                    if (!isChannel(c))
                        return false;
                }
            } else {
                return false;
            }
        } else if (d[9] == 0 && d[10] == 0 && d[11] == 0 && d[12] == 1) {
            // Data needs zeros at bytes 9 to 11 and 1 at byte 12; data for an unknown id is
            // consumed, and a failed write closes that connection.
            if (TunnelConnection *t = c->connection(d[8]))
                if (!t->sendData(d + kFragmentHeader, n - kFragmentHeader))
                    closeTunnel(c, d[8]);
        } else {
            return false;
        }
    }
    // After the last fragment the next sequence is expected: the end packet
    // of this one then counts as older and is acknowledged in full.
    if (index + 1 >= count) {
        // Example: count 2, index 1 moves to the next sequence at index 0; index 0 only moves
        // expectedIndex to 1.
        c->expectedSeq = uint16_t(c->expectedSeq + 1);
        c->expectedIndex = 0;
    } else {
        c->expectedIndex = uint8_t(index + 1);
    }
    return true;
}

void P2pEngine::sendAck(P2pChannel *c, uint16_t seq, uint8_t count, int connId)
{
    uint8_t b[LenAck] = {};
    header(b, Ack, SubChannel);
    uint16_t bits = 0;
    // An end packet for the expected sequence or later gets a report of what arrived for the
    // expected sequence; one for an older sequence gets a full acknowledgement.
    if (seqDiff(seq, c->expectedSeq) >= 0) {
        if (connId > 0 && connId < 255) {
            if (TunnelConnection *t = c->connection(uint8_t(connId))) {
                // While the target connection has more than kAckHoldBytes unwritten, the
                // acknowledgement is withheld, so the sender's queue stays full until
                // onTunnelDrained; only the latest held sequence is remembered.
                if (t->pendingBytes() > kAckHoldBytes) {
                    c->ackHeld = true;
                    c->heldAckSeq = seq;
                    c->heldAckCount = count;
                    return;
                }
            }
        }
        setLe16(b + 4, c->expectedSeq);
        b[6] = c->expectedCount;
        // Bits from the top mark fragment indexes: expectedIndex 3 gives 0xE000, for fragments 0
        // to 2 already delivered.
        for (int i = 0; i < c->expectedIndex && i < 16; ++i)
            bits |= uint16_t(0x8000 >> i);
        // Fragments only: an end packet waiting here is not acknowledged by a bit.
        for (const QueuedFragment &q : c->reorderQueue)
            if (q.sequence == c->expectedSeq && q.index < 16 && q.index < q.data[6])
                bits |= uint16_t(0x8000 >> q.index);
    } else {
        setLe16(b + 4, seq);
        b[6] = count;
        // count 2 gives 0xC000, every fragment of that sequence.
        for (int i = 0; i < count && i < 16; ++i)
            bits |= uint16_t(0x8000 >> i);
    }
    b[8] = uint8_t(bits >> 8);
    b[9] = uint8_t(bits);
    sendOnPath(c, c->path, b, sizeof b);
}

void P2pEngine::onTunnelDrained(P2pChannel *c)
{
    if (!c->ackHeld)
        return;
    c->ackHeld = false;
    // connId 0 skips the hold check, so the released acknowledgement always goes out.
    sendAck(c, c->heldAckSeq, c->heldAckCount, 0);
}

void P2pEngine::handleAck(P2pChannel *c, const uint8_t *d, int n)
{
    if (n < LenAck)
        return;
    const uint16_t seq = le16(d + 4);
    const uint16_t bits = uint16_t((d[8] << 8) | d[9]);
    bool acked = false;
    bool sampled = false;
    int highestSet = -1;
    // Each set bit removes at most one queued fragment of that sequence and index; end packets are
    // never matched by a bit.
    for (int i = 0; i < 16; ++i) {
        if (!(bits & (0x8000 >> i)))
            continue;
        highestSet = i;
        for (auto it = c->sendQueue.begin(); it != c->sendQueue.end(); ++it) {
            if (it->sequence == seq && it->index == i && it->index < it->data[6]) {
                // Only the first never-resent fragment gives a sample. srtt8 is eight times the
                // smoothed round trip: 8000 (1000 ms) with a 200 ms sample gives err -800 and
                // srtt8 7200.
                if (!sampled && !it->resent) {
                    sampled = true;
                    int err = int(nowMs() - c->srtt8 / 8 - it->lastSend);
                    int s = int(c->srtt8) + err;
                    c->srtt8 = uint16_t(std::max(8, std::min(s, 65535)));
                    // Deviation decays by a quarter and adds the error's size: 0 with err -800
                    // becomes 800.
                    int dev = int(c->deviation) - int(c->deviation) / 4 + std::abs(err);
                    c->deviation = uint16_t(std::min(dev, 65535));
                }
                c->bytesInFlight -= int(it->data.size());
                c->sendQueue.erase(it);
                acked = true;
                break;
            }
        }
    }
    if (acked)
        c->backoff = 0;
    // The highest clear bit below the highest set bit marks a gap.
    int gap = -1;
    // Example: bits 0xA000 set indexes 0 and 2, so gap is 1 and fragment 1 is resent; with no gap
    // every remaining fragment of the sequence is resent.
    for (int i = highestSet - 1; i >= 0; --i) {
        if (!(bits & (0x8000 >> i))) {
            gap = i;
            break;
        }
    }
    QueuedFragment *end = nullptr;
    int others = 0;
    for (QueuedFragment &q : c->sendQueue) {
        if (q.sequence != seq)
            continue;
        const bool isEnd = q.data.size() == size_t(LenEnd) && q.index == q.data[6];
        if (isEnd) {
            end = &q;
            continue;
        }
        ++others;
        if (gap < 0 || q.index <= gap)
            resend(c, q);
    }
    // The end packet is dropped only when no fragment of its sequence is left; otherwise it is
    // resent to ask for another acknowledgement.
    if (end) {
        if (others == 0) {
            c->bytesInFlight -= int(end->data.size());
            c->sendQueue.remove_if([end](const QueuedFragment &q) { return &q == end; });
            acked = true;
        } else {
            resend(c, *end);
        }
    }
    if (c->bytesInFlight < 0)
        c->bytesInFlight = 0;
    if (acked)
        readAgain(c);
}

void P2pEngine::readAgain(P2pChannel *c)
{
    if (c->state == P2pChannel::Connected && !sendHeldControls(c))
        return;
    // A copy is walked because sendTunnelData can close and delete connections; each one is
    // checked for membership before use.
    const std::vector<TunnelConnection *> list = c->connections;
    for (TunnelConnection *t : list) {
        if (!isChannel(c))
            return;
        if (std::find(c->connections.begin(), c->connections.end(), t) != c->connections.end())
            sendTunnelData(c, t);
    }
}

void P2pEngine::retransmitScan(P2pChannel *c)
{
    if (c->sendQueue.empty())
        return;
    const int64_t now = nowMs();
    // The timeout is smoothed round trip plus deviation: srtt8 8000, deviation 0 and backoff 2
    // give the oldest sequence 4000 ms, capped at kMaxRto.
    const int64_t rto = c->srtt8 / 8 + c->deviation;
    uint16_t oldest = c->sendQueue.front().sequence;
    for (const QueuedFragment &q : c->sendQueue)
        if (seqDiff(q.sequence, oldest) < 0)
            oldest = q.sequence;
    std::vector<uint8_t> toClose;
    bool raised = false;
    for (QueuedFragment &q : c->sendQueue) {
        // Only the oldest sequence is resent and uses the channel backoff; later fragments past
        // their limit only count a retry and restart their clock.
        const bool first = q.sequence == oldest;
        const int shift = first ? c->backoff : std::min(q.retries, 30);
        const int64_t limit = std::min<int64_t>(rto << shift, kMaxRto);
        if (now - q.lastSend <= limit)
            continue;
        if (q.retries >= kMaxRetries)
            toClose.push_back(q.connectionId);
        ++q.retries;
        if (first) {
            resend(c, q);
            raised = true;
        } else {
            q.lastSend = now;
        }
    }
    // Backoff grows once per scan that resent anything, up to kMaxBackoff.
    if (raised && c->backoff < kMaxBackoff)
        ++c->backoff;
    // Closes run after the walk because each can queue a close control and can lead to the
    // channel's removal.
    for (uint8_t id : toClose) {
        closeTunnel(c, id);
        if (!isChannel(c))
            return;
    }
}

// ---------------------------------------------------------------- tunnelled connections

void P2pEngine::onTunnelAccept(P2pChannel *c)
{
    if (!c->listener)
        return;
    const int fd = c->listener->accept();
    if (fd < 0)
        return;
    uint8_t id = 0;
    // Ids run from 1 to 254, lowest free first; 0 and 255 are never given out, and openTunnelTo
    // rejects them too.
    if (c->state == P2pChannel::Connected) {
        for (int k = 1; k <= 254 && !id; ++k)
            if (!c->connection(uint8_t(k)))
                id = uint8_t(k);
    }
    if (!id) {
        // Not connected, or all 254 ids in use: refused at once.
        ::close(fd);
        return;
    }
    auto *t = new TunnelConnection(c, id);
    t->attach(fd, true);
    t->connected = true;
    t->setNoDelay(true);
    c->connections.push_back(t);
    // The open control may be held; until it is out, sendTunnelData reads nothing from this
    // connection.
    sendTunnelControl(c, true, id);
}

void P2pEngine::onTunnelClosed(P2pChannel *c, TunnelConnection *t)
{
    auto it = std::find(c->connections.begin(), c->connections.end(), t);
    if (it == c->connections.end())
        return;
    c->connections.erase(it);
    const uint8_t id = t->id();
    delete t;
    if (c->state == P2pChannel::Connected)
        sendTunnelControl(c, false, id);
}

void P2pEngine::closeTunnel(P2pChannel *c, uint8_t connId)
{
    if (TunnelConnection *t = c->connection(connId))
        onTunnelClosed(c, t);
}

void P2pEngine::openTunnelTo(P2pChannel *c, uint8_t connId, const char *address, uint16_t port)
{
    if (connId == 0 || connId == 255 || c->connection(connId))
        return;
    in_addr a {};
    auto *t = new TunnelConnection(c, connId);
    // Success here still waits for onTunnelConnected; an immediate failure answers the peer with a
    // close.
    if (inet_aton(address, &a) == 0 || !t->create(SOCK_STREAM) || !t->connectTo(ntohl(a.s_addr), port)) {
        delete t;
        sendTunnelControl(c, false, connId);
        sendTunnelControl(c, false, connId);
        return;
    }
    c->connections.push_back(t);
}

void P2pEngine::onTunnelConnected(P2pChannel *c, TunnelConnection *t, int error)
{
    if (error != 0) {
        auto it = std::find(c->connections.begin(), c->connections.end(), t);
        if (it != c->connections.end())
            c->connections.erase(it);
        const uint8_t id = t->id();
        delete t;
        sendTunnelControl(c, false, id);
        sendTunnelControl(c, false, id);
        return;
    }
    t->connected = true;
    t->setNoDelay(true);
}

// ---------------------------------------------------------------- configuration datagrams

void P2pEngine::onPortSocketReadable(P2pPortMap *map)
{
    for (int i = 0; i < 64; ++i) {
        uint8_t data[kMaxConfigRead];
        uint32_t address = 0;
        uint16_t port = 0;
        const int n = map->socket.receiveFrom(data, sizeof data, &address, &port);
        if (n < 0)
            return;
        if (n < kMinAcceptedDatagram || data[0] != 'V' || data[1] != 'K')
            continue;
        // The source port is kept so handleTunnelledConfig can return the answer to this sender.
        map->socket.lastSourcePort = port;
        P2pChannel *c = channelForPort(map->localPort);
        // Only a client with a Connected channel for this mapping forwards; the datagram goes out
        // unnumbered, at most kDatagramSize bytes, zero-padded.
        if (m_role != RoleClient || !c || c->state != P2pChannel::Connected)
            continue;
        uint8_t b[LenConfig] = {};
        header(b, Tunnelled, SubConfig);
        std::memcpy(b + 4, data, size_t(std::min(n, kDatagramSize)));
        sendOnPath(c, c->path, b, sizeof b);
    }
}

void P2pEngine::handleTunnelledConfig(P2pChannel *c, const uint8_t *d, int n)
{
    if (n < LenConfig || d[4] != 'V' || d[5] != 'K')
        return;
    uint8_t dg[kDatagramSize];
    std::memcpy(dg, d + 4, kDatagramSize);
    if (m_role == RoleDevice) {
        // A device answers only datagrams whose third byte is 4, with a reply built from a default
        // block carrying its own ID.
        if (dg[2] != 4)
            return;
        DeviceConfig block;
        block.setDefaults();
        uint8_t key[8];
        DeviceManager::parseIdText(m_ownId, key);
        std::memcpy(block.id(), key, Blk::IdSize);
        buildDatagram(CmdReply, &block, dg);
        uint8_t b[LenConfig] = {};
        header(b, Tunnelled, SubConfig);
        std::memcpy(b + 4, dg, kDatagramSize);
        sendOnPath(c, c->path, b, sizeof b);
        return;
    }
    for (P2pPortMap *m : m_maps) {
        if (m->localPort != c->mapPort)
            continue;
        // The client writes the mapping's local port big-endian into bytes 19 and 20, then sends
        // to the loopback port that last sent one; with none yet the answer is dropped.
        dg[19] = uint8_t(m->localPort >> 8);
        dg[20] = uint8_t(m->localPort);
        if (m->socket.lastSourcePort)
            m->socket.sendTo(dg, kDatagramSize, INADDR_LOOPBACK, m->socket.lastSourcePort);
        return;
    }
}
