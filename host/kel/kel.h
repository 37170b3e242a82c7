// Host data library: typed record arrays, rows, values, sort keys, packing,
// small variants, keys and Kel time.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>
#include <vector>

#if defined(ORVKEL_BUILD)
#define ORVKEL_EXPORT __attribute__((visibility("default")))
#else
#define ORVKEL_EXPORT
#endif

// Value types.
enum : uint8_t {
    MDR_NULL = 0,
    MDR_BOOL = 1,
    MDR_BYTE = 2,
    MDR_INT32 = 5,
    MDR_TIME = 8,
    MDR_TEXT = 9,   // fixed-width text or key
    MDR_MEMO = 10,  // text of any length
    MDR_BLOB = 11,
};

// Row flags.
enum : uint8_t { MDR_FLAG_INSERT = 1, MDR_FLAG_UPDATE = 2, MDR_FLAG_DELETE = 4 };

// Key options.
enum : int { MDA_KEY_ASC = 0, MDA_KEY_DESC = 4 };

// One entry of a field-descriptor list: 64-byte NUL-padded name, width, type.
struct MDFldDesc {
    char name[64];
    uint8_t width;
    uint8_t type;
};

// A value as handed in and out: type, null flag and data. Text and blob data
// point into the row that holds them (or into the caller's buffer on a write).
struct ORVKEL_EXPORT MDRVar {
    uint8_t type = MDR_NULL;
    uint8_t null = 1;
    union {
        bool b;
        uint8_t u8;
        int32_t i32;
        double d;
        struct {
            uint32_t len;
            const char* ptr;
        } s;
    } v{};

    static MDRVar Null();
    static MDRVar Bool(bool value);
    static MDRVar Int(int32_t value);
    static MDRVar Time(double value);
    static MDRVar Double(double value) { return Time(value); }
    // Type 9 text; len < 0 means NUL-terminated.
    static MDRVar Text(const char* data, int len = -1);
    static MDRVar Text(const QByteArray& data) { return Text(data.constData(), data.size()); }
    static MDRVar Memo(const QByteArray& data);
    static MDRVar Blob(const QByteArray& data);
};

class MDArray;
class MDRType;

// A field of a record type.
struct ORVKEL_EXPORT MDRField {
    QByteArray name;
    uint8_t width = 0;
    uint8_t type = 0;
    int index = 0;
    const MDRType* owner = nullptr;
};

// A record type: an ordered list of fields, looked up by name without regard to ASCII case.
class ORVKEL_EXPORT MDRType {
public:
    MDRType() = default;
    MDRType(const MDRType& other);
    MDRType& operator=(const MDRType& other);

    int FldCount() const { return int(fields_.size()); }
    const MDRField* Fld(int i) const;
    const MDRField* Fld(const char* name) const;
    int FldIndex(const char* name) const;
    // -1 when a field of that name exists already.
    int AddFld(const char* name, uint8_t width, uint8_t type);
    void Clear();

    QByteArray name;

private:
    std::vector<std::unique_ptr<MDRField>> fields_;
    QHash<QByteArray, int> byName_;
};

struct MDRRowExtra;

// A row: values, a row flag and a written mark per field. A row posted into an
// array keeps its address until it is deleted from it.
class ORVKEL_EXPORT MDRData {
public:
    MDRData() : seq_(0), flags_(0), alloc_(0), posted_(0), probe_(0) {}
    MDRData(const MDRData&) = delete;
    MDRData& operator=(const MDRData&) = delete;
    virtual ~MDRData();

    const MDRType* Type() const { return type_; }
    MDArray* Array() const { return array_; }
    int FldCount() const { return int(fields_); }
    uint8_t Flags() const { return uint8_t(flags_); }

private:
    friend class MDArray;
    friend struct MDRAccess;
    const MDRType* type_ = nullptr;
    MDArray* array_ = nullptr;
    char* block_ = nullptr;                // the values as built, in one allocation
    MDRRowExtra* extra_ = nullptr;        // owned: values written later, marks, own type
    // One word for what a row needs in each of its states (a row of a big table
    // pays for every byte): posted, its insertion order; new and not posted, its
    // place among the array's unposted rows; a seek probe, its fields to compare.
    uint64_t seq_ : 48;
    uint64_t flags_ : 8;
    uint64_t alloc_ : 2;       // bit 0: in its array's row store; bit 1: values right after the row
    uint64_t posted_ : 1;
    uint64_t probe_ : 1;
    uint32_t fields_ = 0;
    uint32_t inKeys_ = 0;                  // bit i: the row is in key i's order
};
using MDArrayRec = MDRData;

// A typed table of rows with sort keys. Key 0 exists from creation and orders
// rows by insertion; every key follows every post.
class ORVKEL_EXPORT MDArray {
public:
    MDArray();
    MDArray(const MDArray&) = delete;
    MDArray& operator=(const MDArray&) = delete;
    ~MDArray();

    int RecCount() const;
    int FldCount() const;
    int KeyCount() const;
    const MDRType& Type() const;
    int LastResult() const { return lastResult_; }
    void SetLastResult(int r) { lastResult_ = r; }

    struct Impl;

private:
    friend struct MDRAccess;
    std::unique_ptr<Impl> d;
    int lastResult_ = 0;
};
using CMDArray = MDArray;

// ---- arrays
ORVKEL_EXPORT MDArray* MDACreate();
ORVKEL_EXPORT void MDADestroy(MDArray* array);
// Adds fields from a descriptor list; returns 0 or a negative error.
ORVKEL_EXPORT int MDAFldAdd(MDArray* array, int count, const MDFldDesc* list);
ORVKEL_EXPORT int MDAFldAdd(MDArray* array, const char* name, uint8_t width, uint8_t type);
// Removes all rows, keeps fields and keys.
ORVKEL_EXPORT int MDAClearRec(MDArray* array);
// Empties the array like MDAClearRec, but hands its rows (and their key
// entries) over instead of freeing them, so that the freeing can wait, for
// example until new rows are on screen. The taken rows belong to no array;
// MDAFreeRows frees them (null does nothing).
struct MDATakenRows;
ORVKEL_EXPORT MDATakenRows* MDATakeRows(MDArray* array);
ORVKEL_EXPORT void MDAFreeRows(MDATakenRows* rows);
// Removes rows, keys and fields; key 0 is there again afterwards.
ORVKEL_EXPORT int MDAClearAll(MDArray* array);
// Structure and keys of src into dst (dst cleared first); withRows 1 also copies the rows.
ORVKEL_EXPORT int MDACopy(MDArray* dst, const MDArray* src, int withRows);
ORVKEL_EXPORT int MDAUnpackForWrite(MDArray* array);
ORVKEL_EXPORT int MDARecCount(const MDArray* array);
ORVKEL_EXPORT int MDAFldCount(const MDArray* array);
// Grows with every change of the array's rows or values (one clock for all arrays);
// lets callers keep derived data.
ORVKEL_EXPORT uint64_t MDAChangeCount(const MDArray* array);
// The same for the values of one field of the array: grows when a row is added or
// removed or a value of that field is written. Another array's field: MDAChangeCount.
ORVKEL_EXPORT uint64_t MDAChangeCount(const MDArray* array, const MDRField* field);

// ---- keys
// Fields joined by ";"; option 0 ascending, 4 newest first (descending).
// Returns the new key's number or -1.
ORVKEL_EXPORT int MDAKeyAdd(MDArray* array, const char* fields, int option);
ORVKEL_EXPORT int MDAKeyDel(MDArray* array, int key);
ORVKEL_EXPORT int MDAKeyCount(const MDArray* array);
// The fields of a key as given to MDAKeyAdd; empty for the insertion-order key.
ORVKEL_EXPORT QByteArray MDAKeySpec(const MDArray* array, int key);
// i-th row in the order of key; null when out of range.
ORVKEL_EXPORT MDRData* MDARec(const MDArray* array, int key, int i);
// Position of a posted row in the order of key, or -1.
ORVKEL_EXPORT int MDARecPos(const MDArray* array, int key, const MDRData* row);
// First row, in key order, whose first key field equals value; null when none.
ORVKEL_EXPORT MDRData* MDARecSeekV(const MDArray* array, int key, const MDRVar* value, int option);
ORVKEL_EXPORT MDRData* MDARecSeekV(const MDArray* array, int key, const char* text, int option);

// ---- rows of an array
// A new row of the array's type, not yet in the array; post it to add it.
ORVKEL_EXPORT MDRData* MDARecNew(MDArray* array);
ORVKEL_EXPORT MDRData* MDARecEdit(MDArray* array, MDRData* row);
// Adds a new row or re-sorts an edited one; the same pointer, or null on failure.
ORVKEL_EXPORT MDRData* MDARecPost(MDArray* array, MDRData* row);
// A new row with these values, posted: what MDARecNew, MDRSetRow and
// MDARecPost make, but the row and its values lie in one piece of the array's
// own store, given back when the array's rows are cleared or freed. A text of
// some length equal to the same field's in the row appended before is kept
// there once (keys repeated down a table cost a few bytes a row).
ORVKEL_EXPORT MDRData* MDARecAppend(MDArray* array, const MDRVar* values, int count);
// Discards a new row that was never posted.
ORVKEL_EXPORT void MDARecCancel(MDArray* array, MDRData* row);
// Removes the row from the array and frees it.
ORVKEL_EXPORT int MDARecDel(MDArray* array, MDRData* row);
// The array that holds the row, or null.
ORVKEL_EXPORT MDArray* MDARecArr(const MDRData* row);

// ---- fields and values of a row
ORVKEL_EXPORT const MDRField* MDRFldByName(const MDRType* type, const char* name);
ORVKEL_EXPORT const MDRField* MDRFldByName(const MDRData* row, const char* name);
ORVKEL_EXPORT const MDRField* MDRFldByName(const MDArray* array, const char* name);
ORVKEL_EXPORT const MDRField* MDRFldByNum(const MDRType* type, int i);
ORVKEL_EXPORT const MDRField* MDRFldByNum(const MDRData* row, int i);
ORVKEL_EXPORT const MDRField* MDRFldByNum(const MDArray* array, int i);
// A field of another record type is matched by name. False when absent.
ORVKEL_EXPORT bool MDRGetVal(const MDRField* field, const MDRData* row, MDRVar* value);
ORVKEL_EXPORT bool MDRSetVal(const MDRField* field, MDRData* row, const MDRVar* value);
ORVKEL_EXPORT bool MDRSetNull(const MDRField* field, MDRData* row);
// A text or blob value (type 9, 10 or 11) whose bytes the row keeps as they are,
// without a copy (bytes that only point into a caller's buffer are copied, so the
// text stays terminated); a field of another type converts them as MDRSetVal does.
ORVKEL_EXPORT bool MDRTakeBytes(const MDRField* field, MDRData* row, QByteArray&& bytes, uint8_t type = MDR_MEMO);
// Every value of a row at once (the load path): values[i] for field i, count at most
// the row's fields; a NULL entry leaves its field as it is. A row that holds no values
// yet keeps them all in one allocation. A posted row stays in place in every key.
ORVKEL_EXPORT bool MDRSetRow(MDRData* row, const MDRVar* values, int count);
ORVKEL_EXPORT bool MDRIsNull(const MDRField* field, const MDRData* row);
ORVKEL_EXPORT int32_t MDRGetAsInt32(const MDRField* field, const MDRData* row);
ORVKEL_EXPORT double MDRGetAsDouble(const MDRField* field, const MDRData* row);
ORVKEL_EXPORT bool MDRGetAsBool(const MDRField* field, const MDRData* row);
// The value as a number in one look-up; false (value untouched) when NULL or absent.
ORVKEL_EXPORT bool MDRGetNumber(const MDRField* field, const MDRData* row, double* value);
// NUL-terminated data of a text or blob value; "" for NULL or other types.
ORVKEL_EXPORT const char* MDRGetTextPtr(const MDRField* field, const MDRData* row);
ORVKEL_EXPORT int MDRGetTextLen(const MDRField* field, const MDRData* row);
ORVKEL_EXPORT QByteArray MDRGetBytes(const MDRField* field, const MDRData* row);
ORVKEL_EXPORT bool MDRSetInt32(const MDRField* field, MDRData* row, int32_t value);
ORVKEL_EXPORT bool MDRSetDouble(const MDRField* field, MDRData* row, double value);
ORVKEL_EXPORT bool MDRSetBool(const MDRField* field, MDRData* row, bool value);
ORVKEL_EXPORT bool MDRSetText(const MDRField* field, MDRData* row, const QByteArray& value);
// Written (user) marks: the fields a change carries.
ORVKEL_EXPORT void MDRSetUser(const MDRField* field, MDRData* row, int on);
ORVKEL_EXPORT bool MDRIsUser(const MDRField* field, const MDRData* row);
ORVKEL_EXPORT void MDRClearUser(MDRData* row);
ORVKEL_EXPORT void MDRSetFlags(MDRData* row, int flags);
ORVKEL_EXPORT int MDRGetFlags(const MDRData* row);

// ---- rows and types outside arrays (notifications)
ORVKEL_EXPORT void MDRTypInit(MDRType* type);
ORVKEL_EXPORT void MDRRecInit(MDRData* row);
// Rebuilds a row (its fields, values, flag and marks) from packed data.
ORVKEL_EXPORT bool MDRRecSet(MDRData* row, const char* data, int len);
// Gives the row's fields a record type of that name; the row then uses it.
ORVKEL_EXPORT bool MDRTypGen(MDRType* type, MDRData* row, const char* name);
ORVKEL_EXPORT void MDRTypFree(MDRType* type);
// Builds a standalone row of the given fields (used for host messages).
ORVKEL_EXPORT void MDRRecFromType(MDRData* row, const MDRType& type);

// ---- packed form
// Empty, with a warning, for what unpacking would refuse: more than 65,535
// fields, or field names alike (in any case) in their first 255 bytes.
ORVKEL_EXPORT QByteArray MDRRecPack(const MDRData* row);
ORVKEL_EXPORT QByteArray KELArrayPack(const MDArray* array);
// Both options unpack at once, so an array is always ready for writing.
// The data carries its own length, checked against the buffer's; a damaged,
// cut or foreign buffer is refused.
ORVKEL_EXPORT int KELArrayUnPack(MDArray* array, const char* data, int len, int option);
ORVKEL_EXPORT int KELArrayUnPack(MDArray* array, const QByteArray& data, int option);
// A buffer without its length would have to trust its own header.
int KELArrayUnPack(MDArray* array, const char* data, int option) = delete;

// A host message: a standalone record of its own type with a record type id
// (10 for change messages).
class ORVKEL_EXPORT KELCliParam : public MDRData {
public:
    explicit KELCliParam(int typeId, const MDRType& fields);
    int TypeId() const { return typeId_; }
    const MDRType& RecType() const { return recType_; }

private:
    MDRType recType_;
    int typeId_;
};

// ---- named table
struct ORVKEL_EXPORT CModelTable {
    CModelTable() = default;
    explicit CModelTable(const QString& tableName, MDArray* arr = nullptr)
        : name(tableName), array(arr) {}
    QString name;
    MDArray* array = nullptr;
    int result = -3;
};

// ---- small variant for calc-tool arguments and results
struct ORVKEL_EXPORT CVar {
    int type = 0;  // 0 none, 2 double, 9 text, 20 list
    double d = 0;
    QByteArray str;
    std::vector<CVar> list;
};
enum : int { CVAR_NONE = 0, CVAR_DOUBLE = 2, CVAR_TEXT = 9, CVAR_LIST = 20 };
// Initialises count consecutive variants to none.
ORVKEL_EXPORT void CVarInit(CVar* var, int count);
ORVKEL_EXPORT void CVarClear(CVar* var);
// Makes var a list of count elements.
ORVKEL_EXPORT void CVarSetArr(CVar* var, int count);
ORVKEL_EXPORT CVar* CVarArrItem(CVar* var, int i);
ORVKEL_EXPORT int CVarArrCount(const CVar* var);
ORVKEL_EXPORT void CVarSetStr(CVar* var, const char* data, int len);
ORVKEL_EXPORT void CVarSetDouble(CVar* var, double value);
ORVKEL_EXPORT QByteArray CVarPack(const CVar* var);
ORVKEL_EXPORT bool CVarUnpack(CVar* var, const QByteArray& data);

// ---- keys and time
// 32 characters [0-9A-F] from a cryptographic random source.
ORVKEL_EXPORT QByteArray GenGuid32();
// Kel time: seconds since 1970-01-01T00:00:00 UTC; 0 means not set.
ORVKEL_EXPORT double GetKelTime();
// A fixed clock for tests; 0 returns to the real clock.
ORVKEL_EXPORT void SetKelClock(double fixedTime);
ORVKEL_EXPORT double DateTime_To_KelTime(const QDateTime& dt);
// zone -1: local time; otherwise an offset from UTC in seconds.
ORVKEL_EXPORT QDateTime KelTime_to_DateTime(double t, int zone = -1);
