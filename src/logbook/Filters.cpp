/*
 * Decides row by row which records a table shows. A disabled filter lets every row pass. The two
 * status filters share statusIs, while the unread filter answers from a cached set of record keys
 * that it rebuilds when the comments change.
 */
#include "Filters.h"

namespace {

bool statusIs(const CMDArray* array, const MDRData* row, int status, bool* isNull)
{
    // Asked for every row of a reset: the field's place is kept, and checked by
    // its name, cheaper than a look-up by name.
    thread_local int lastIndex = -1;
    const MDRField* f = lastIndex >= 0 ? MDRFldByNum(array, lastIndex) : nullptr;
    // The kept index may come from another array with a different field order, so the name has to
    // match before it is used.
    if (!f || f->name.compare("status", Qt::CaseInsensitive) != 0) {
        f = MDRFldByName(array, "status");
        lastIndex = f ? f->index : -1;
    }
    *isNull = !f || !row || MDRIsNull(f, row);
    return !*isNull && MDRGetAsInt32(f, row) == status;
}

}  // namespace

bool FilterByStatus::isAcceptRow(const CMDArray* array, MDRData* row) const
{
    if (!isEnabled())
        return true;
    bool isNull = false;
    // A NULL or absent status is not 1, so such a row stays visible.
    return !statusIs(array, row, 1, &isNull);
}

bool FilterOnlyApprove::isAcceptRow(const CMDArray* array, MDRData* row) const
{
    if (!isEnabled())
        return true;
    bool isNull = false;
    // Here a NULL or absent status hides the row, since it does not count as 0.
    return statusIs(array, row, 0, &isNull);
}

bool FilterUnreadedComments::isAcceptRow(const CMDArray* array, MDRData* row) const
{
    if (!isEnabled())
        return true;
    const MDRField* key = MDRFldByName(array, "KeyLink");
    if (!key || !row || MDRIsNull(key, row) || MDRGetTextLen(key, row) < 1)
        return false;
    const MDArray* comments = comments_ ? comments_->array : nullptr;
    if (!comments)
        return false;
    // One pass over the comments per change of them, not one per record.
    if (comments != cachedArray_ || MDAChangeCount(comments) != cachedChanges_) {
        unread_.clear();
        const MDRField* rec = MDRFldByName(comments, "RecordKey");
        const MDRField* readed = MDRFldByName(comments, "readedTime");
        for (int i = 0; rec && i < MDARecCount(comments); ++i) {
            const MDRData* c = MDARec(comments, 0, i);
            if (!c || MDRIsNull(rec, c))
                continue;
            // With no readedTime field at all, each comment that has a record key counts as
            // unread. Two unread comments on one record leave one key in the set.
            if (!readed || MDRIsNull(readed, c) || MDRGetAsDouble(readed, c) == 0)
                unread_.insert(MDRGetBytes(rec, c));
        }
        cachedArray_ = comments;
        // Stored with the array's address; a difference in either triggers the next rebuild.
        cachedChanges_ = MDAChangeCount(comments);
    }
    return unread_.contains(MDRGetBytes(key, row));
}
