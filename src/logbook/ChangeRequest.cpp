/*
 * Builds the record array for one table's change and sends it through the session. The order is:
 * construct with fields, addRow, write values, post, then send. Each written field also gets a
 * user mark, which separates fields meant to change from those left alone. The setters pass over
 * unknown field names silently, so a misspelt name shows up as no error.
 */
#include "ChangeRequest.h"

#include <OrvCliSes.h>

ChangeRequest::ChangeRequest(const QString& table, const MDFldDesc* fields, int count)
    : table_(table), array_(MDACreate())
{
    MDAFldAdd(array_.get(), count, fields);
}

ChangeRequest::ChangeRequest(const QString& table, const MDArray* structure) : table_(table), array_(MDACreate())
{
    // With a null structure the array has no fields, and every later write is skipped.
    if (structure)
        MDACopy(array_.get(), structure, 0);
}

ChangeRequest::~ChangeRequest() = default;

const MDRField* ChangeRequest::field(const char* name) const { return MDRFldByName(array_.get(), name); }

MDRData* ChangeRequest::addRow(int flag, const QByteArray& keyLink)
{
    MDRData* row = MDARecNew(array_.get());
    if (!row)
        return nullptr;
    MDRSetFlags(row, flag);
    if (const MDRField* key = field("KeyLink")) {
        MDRSetText(key, row, keyLink);
        // An insert marks the key with 1 as a value to write; any other flag leaves it at 0.
        MDRSetUser(key, row, flag == MDR_FLAG_INSERT ? 1 : 0);
    }
    return row;
}

void ChangeRequest::setText(MDRData* row, const char* name, const QByteArray& value)
{
    if (const MDRField* f = field(name)) {
        MDRSetText(f, row, value);
        MDRSetUser(f, row, 1);
    }
}

void ChangeRequest::setInt(MDRData* row, const char* name, int value)
{
    if (const MDRField* f = field(name)) {
        MDRSetInt32(f, row, value);
        MDRSetUser(f, row, 1);
    }
}

void ChangeRequest::setTime(MDRData* row, const char* name, double value)
{
    if (const MDRField* f = field(name)) {
        MDRSetDouble(f, row, value);
        MDRSetUser(f, row, 1);
    }
}

void ChangeRequest::setNull(MDRData* row, const char* name)
{
    if (const MDRField* f = field(name)) {
        // The null is marked like a value, so a cleared field differs from an untouched one.
        MDRSetNull(f, row);
        MDRSetUser(f, row, 1);
    }
}

void ChangeRequest::copyFields(MDRData* row, const MDArray* from, const MDRData* source)
{
    for (int i = 0; i < MDAFldCount(array_.get()); ++i) {
        const MDRField* dst = MDRFldByNum(array_.get(), i);
        const MDRField* src = MDRFldByName(from, dst->name.constData());
        if (!src)
            continue;
        // A value that cannot be read is written as null, marked too. KeyLink is copied like the
        // rest when both arrays have it, replacing what addRow set.
        MDRVar v;
        if (!MDRGetVal(src, source, &v) || v.null)
            MDRSetNull(dst, row);
        else
            MDRSetVal(dst, row, &v);
        MDRSetUser(dst, row, 1);
    }
}

bool ChangeRequest::post(MDRData* row)
{
    // Only getting the same row back counts as success; a null row from a failed addRow gives
    // false.
    return row && MDARecPost(array_.get(), row) == row;
}

int ChangeRequest::rowCount() const { return MDARecCount(array_.get()); }

bool ChangeRequest::send(COrvCliSes* session)
{
    return session && session->SqlUpdate(table_, array_.get(), true, nullptr);
}
