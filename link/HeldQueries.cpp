/*
 * Keeps the queries that met the reply reader out of step, and merges them with newly queued
 * commands into one list, with the held queries first.
 */
#include "HeldQueries.h"

QVector<HeldQueries::Entry> HeldQueries::takeWith(const QVector<DataPack> &packs, const QVector<int> &copies,
                                                  qint64 now)
{
    QVector<Entry> list;
    // Every held entry is handed over and m_entries is left empty, so whatever must still wait has
    // to be held again.
    list.swap(m_entries);
    const int held = list.size();
    // A query queued after a setting must read what the setting did: it is
    // asked on its own, after it.
    bool afterSetting = false;
    for (int i = 0; i < packs.size(); ++i) {
        const DataPack &p = packs.at(i);
        // A pack with no count in `copies` counts once.
        const int n = i < copies.size() ? copies.at(i) : 1;
        bool joined = false;
        // From the first setting or SYS:LOC:P on, no later query joins. For example, with poll A
        // held, [A, setting, A] makes A's copies grow by one and appends the second A.
        if (p.needReply != 1 || p.key == QLatin1String("SYS:LOC:P"))
            afterSetting = true;
        else if (!afterSetting) {
            // Only the held entries are searched, so two like queries within `packs` never join
            // each other.
            for (int h = 0; h < held && !joined; ++h) {
                Entry &e = list[h];
                if (e.pack.key == p.key && e.pack.data == p.data && e.pack.pageId == p.pageId) {
                    e.copies += n;
                    joined = true;
                }
            }
        }
        if (!joined)
            list.append(Entry{p, n, now});
    }
    return list;
}

bool HeldQueries::hold(const Entry &entry)
{
    if (m_entries.size() >= kMaxHeld)
        return false;
    m_entries.append(entry);
    return true;
}

QVector<DataPack> HeldQueries::packsOf(const QVector<Entry> &list, int from)
{
    QVector<DataPack> packs;
    for (int i = from; i < list.size(); ++i)
        packs << list.at(i).pack;
    return packs;
}
