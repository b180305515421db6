#pragma once

#include "DataPack.h"

#include <QVector>

// The command queue of a link worker: 100 slots and a count of filled ones.
// A pack that finds all slots taken starts the queue again: it goes into the
// first slot and the waiting packs are dropped.
//
// Polls do not pile up: a query identical to one still waiting (same key,
// command and page) with only queries queued after it takes no slot of its
// own. It joins the waiting one, which is asked once and whose reply answers
// each query that joined it (`copies`). A query queued after a setting (or
// the return to local) is always queued: its reply must show the setting.
class PackQueue
{
public:
    static constexpr int kSlots = 100;

    void push(const DataPack &pack);
    int count() const { return m_count; }
    const DataPack &at(int i) const { return m_slots[i]; }
    // Count 0; with releaseSlots the slots' texts are released too.
    void clear(bool releaseSlots = true);
    // The waiting packs in slot order; the queue is left empty. `copies`,
    // when given, receives each pack's number of queries.
    QVector<DataPack> takeAll(bool releaseSlots = true, QVector<int> *copies = nullptr);

private:
    DataPack m_slots[kSlots];
    int m_copies[kSlots] = {};
    int m_count = 0;
};
