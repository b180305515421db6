#include "PackQueue.h"

namespace {
const QString kKeyLocal = QStringLiteral("SYS:LOC:P");

// A pack after which a query is asked again rather than joined to an
// earlier one: a setting, or the return to local.
bool changesState(const DataPack &pack)
{
    return pack.needReply != 1 || pack.key == kKeyLocal;
}
} // namespace

void PackQueue::push(const DataPack &pack)
{
    if (!changesState(pack)) {
        // The waiting queries back to the last setting: one of them may
        // stand for this one too.
        for (int i = m_count - 1; i >= 0 && !changesState(m_slots[i]); --i) {
            const DataPack &waiting = m_slots[i];
            if (waiting.key == pack.key && waiting.data == pack.data && waiting.pageId == pack.pageId
                && waiting.link == pack.link) {
                ++m_copies[i];
                return;
            }
        }
    }
    if (m_count > kSlots - 1) {
        m_slots[0] = pack;
        m_copies[0] = 1;
        m_count = 1;
    } else {
        m_copies[m_count] = 1;
        m_slots[m_count++] = pack;
    }
}

void PackQueue::clear(bool releaseSlots)
{
    if (releaseSlots)
        for (DataPack &slot : m_slots)
            slot = DataPack();
    m_count = 0;
}

QVector<DataPack> PackQueue::takeAll(bool releaseSlots, QVector<int> *copies)
{
    QVector<DataPack> packs;
    packs.reserve(m_count);
    if (copies)
        copies->clear();
    for (int i = 0; i < m_count; ++i) {
        packs << m_slots[i];
        if (copies)
            *copies << m_copies[i];
    }
    clear(releaseSlots);
    return packs;
}
