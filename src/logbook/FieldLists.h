// Field-descriptor lists of the server tables the library writes.
#pragma once

#include <kel.h>

extern const MDFldDesc LogbookRecordFields[15];
extern const MDFldDesc LogbookRecordExtFields[18];  // the stored fields, then file, comment, object
extern const MDFldDesc LogbookWorkshiftFields[7];
extern const MDFldDesc LogbookWorkersWorkshiftFields[4];
extern const MDFldDesc LogbookCommentFields[6];
extern const MDFldDesc LogbookFilesFields[5];
extern const MDFldDesc LogbookCatsTemplateFields[5];
extern const MDFldDesc LogbookTemplatesFields[4];

template <typename T, int N>
constexpr int fieldCount(const T (&)[N])
{
    return N;
}
