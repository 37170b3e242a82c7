// A change message taken apart: shared by the module library and the host widgets.
#pragma once

#include <kel.h>

#include <QString>

#include <cstdint>

struct TEventNciParse {
    KELCliParam* param = nullptr;
    int32_t code = 0;
    const char* keyLink = nullptr;
    const char* tableText = nullptr;
    QString tableName;
    MDRType recType;
    MDRData rec;
};

// Takes a change message (record type 10, code 601..603) apart into note:
// code, KeyLink, table name and, for inserts and updates, the changed row with
// a record type of its own (free it with MDRTypFree). 0: not a change message;
// -1: a change whose packed row is damaged; 1: done.
int ParseEventNci(KELCliParam* message, TEventNciParse* note);
