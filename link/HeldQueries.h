#pragma once

#include "DataPack.h"

#include <QVector>

#include <algorithm>

// Queries whose turn came while the reply reader was out of step: they wait
// here, oldest first, and go before the commands queued since, once the line
// is in step again. They wait while the instrument answers (a late one gets
// there in the end); one that has waited kHoldMs with no answer coming gets
// no reply after all, as from a silent instrument.
// A poll queued again while its like waits joins it (one reply for each),
// unless a setting was queued before it.
// The worker answers every other query that meets the line out of step at
// once (one that finds the list full among them), and holds nothing while
// its link is down.
class HeldQueries
{
public:
    static constexpr int kHoldMs = 5000;
    static constexpr int kMaxHeld = 100;

    struct Entry
    {
        DataPack pack;
        int copies = 1;
        qint64 since = 0; // when it first met the line out of step
    };

    // The held queries, then the packs taken from the queue (`copies` each),
    // as one list in that order; a query of `packs` like one held joins it.
    // The held ones are handed over: what is still to wait is held again.
    QVector<Entry> takeWith(const QVector<DataPack> &packs, const QVector<int> &copies, qint64 now);
    // False when the list is full: the query is then answered at once.
    bool hold(const Entry &entry);
    // Whether a query that met the line out of step may wait on; times on
    // the reply reader's clock, `lastAnswer` when the instrument last answered.
    static bool mayWait(const Entry &entry, qint64 now, qint64 lastAnswer)
    {
        return now - std::max(entry.since, lastAnswer) < kHoldMs;
    }
    void clear() { m_entries.clear(); }
    // The packs of `list` from `from` on.
    static QVector<DataPack> packsOf(const QVector<Entry> &list, int from);
    int size() const { return m_entries.size(); }

private:
    QVector<Entry> m_entries;
};
