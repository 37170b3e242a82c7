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
