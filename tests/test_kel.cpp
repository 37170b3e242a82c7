// Data library: keys, seeks, copies, marks, packing, names.
#include <kel.h>

#include <QtTest>

#include <cmath>
#include <cstring>

namespace {

// Checks the array library through its public calls: rows are filled and posted, keys order and
// find them, and copies or packed bytes rebuild them in another array. Test slots build their own
// arrays, so they do not depend on each other's rows. The helpers makeArray and addRow do the
// setup, while text and keysInOrder turn rows back into byte strings that QCOMPARE can show. Much
// of the checking goes by address as well as by value, since a posted row has to stay where it is
// while other rows change. Slots ending in _data feed the slot of the same name, which then runs
// once per data row.
const MDFldDesc kRecordFields[] = {
    {"KeyLink", 32, MDR_TEXT},   {"ShiftKey", 32, MDR_TEXT}, {"recordTime", 0, MDR_TIME},
    {"html", 0, MDR_MEMO},       {"status", 0, MDR_INT32},   {"opening", 0, MDR_BOOL},
    {"fileData", 0, MDR_BLOB},
};

// The caller owns the array; the tests hand it straight to a unique_ptr. The order of the field
// table matters beyond this call, because the MDRVar arrays in the tests are positional: 0 is
// KeyLink, 1 ShiftKey, 2 recordTime, 3 html, 4 status, 5 opening and 6 fileData.
MDArray* makeArray()
{
    MDArray* a = MDACreate();
    MDAFldAdd(a, int(sizeof kRecordFields / sizeof kRecordFields[0]), kRecordFields);
    return a;
}

// The row is created first and joins the count and the keys at the post, after its four values are
// in place. The fields html, opening and fileData are left unwritten and so read as NULL. The
// pointer handed back is the one from the post, which tests keep to check that a row has not
// moved.
MDRData* addRow(MDArray* a, const QByteArray& key, const QByteArray& shift, double time, int status)
{
    MDRData* r = MDARecNew(a);
    MDRSetText(MDRFldByName(a, "KeyLink"), r, key);
    MDRSetText(MDRFldByName(a, "ShiftKey"), r, shift);
    MDRSetDouble(MDRFldByName(a, "recordTime"), r, time);
    MDRSetInt32(MDRFldByName(a, "status"), r, status);
    return MDARecPost(a, r);
}

// The copy stops at the first zero byte, because QByteArray is built from a plain char pointer.
// Values that may hold zeros, such as fileData, are compared through MDRGetBytes instead.
QByteArray text(const MDArray* a, const MDRData* r, const char* field)
{
    return QByteArray(MDRGetTextPtr(MDRFldByName(a, field), r));
}

// Walks positions 0 to count - 1 of the given key and collects the KeyLink of the row found there,
// so one list comparison checks order, completeness and absence of duplicates together. The key
// index picks the order only; the text comes from KeyLink whichever key is walked.
QList<QByteArray> keysInOrder(const MDArray* a, int key)
{
    QList<QByteArray> out;
    for (int i = 0; i < MDARecCount(a); ++i)
        out << text(a, MDARec(a, key, i), "KeyLink");
    return out;
}

}  // namespace

// Qt Test finds the private slots through the meta-object, so a new test has to be a slot here to
// be run.
class TestKel : public QObject {
    Q_OBJECT
private slots:
    void keyZeroIsInsertionOrder()
    {
        // A fresh array already has one key, number 0, which is why the first MDAKeyAdd in the
        // other tests yields 1. The rows go in as C, A, B, an order that neither the names nor the
        // times 3, 1, 2 would give if sorted.
        std::unique_ptr<MDArray> a(makeArray());
        QCOMPARE(MDAKeyCount(a.get()), 1);
        addRow(a.get(), "C", "S1", 3, 0);
        addRow(a.get(), "A", "S1", 1, 0);
        addRow(a.get(), "B", "S2", 2, 0);
        QCOMPARE(keysInOrder(a.get(), 0), (QList<QByteArray>{"C", "A", "B"}));
        // With three rows the valid positions are 0 to 2, so 3 is the first one past the end. The
        // next line asks for a key that does not exist. Both give null rather than some nearby
        // row.
        QVERIFY(!MDARec(a.get(), 0, 3));
        QVERIFY(!MDARec(a.get(), 1, 0));
    }

    // Taken rows leave the array and its keys at once, stay readable until
    // freed, and the array takes new rows as if cleared.
    void takenRowsAreFreedLater()
    {
        std::unique_ptr<MDArray> a(makeArray());
        MDAKeyAdd(a.get(), "KeyLink", 0);
        MDRData* old = addRow(a.get(), "A", "S1", 1, 0);
        addRow(a.get(), "B", "S1", 2, 1);
        // This row is created but not posted when the rows are taken. It belongs to the same store
        // and leaves with them, so the later attempt to post it has to fail.
        MDRData* fresh = MDARecNew(a.get());
        MDATakenRows* taken = MDATakeRows(a.get());
        QVERIFY(taken);
        QCOMPARE(MDARecCount(a.get()), 0);
        // Key 1 itself survives the take and is merely empty, so the same key number works again
        // for the row added below.
        QVERIFY(!MDARecSeekV(a.get(), 1, "A", 0));
        QCOMPARE(text(a.get(), old, "KeyLink"), QByteArray("A"));
        QVERIFY(!MDARecPost(a.get(), fresh));  // it went with the others
        addRow(a.get(), "A", "S2", 3, 0);
        QCOMPARE(keysInOrder(a.get(), 1), (QList<QByteArray>{"A"}));
        // The old row is still allocated here, so the new "A" cannot have been given its address
        // by chance. The comparison would prove nothing after MDAFreeRows.
        QVERIFY(MDARecSeekV(a.get(), 1, "A", 0) != old);
        MDAFreeRows(taken);
        MDAFreeRows(nullptr);
        QCOMPARE(MDARecCount(a.get()), 1);
    }

    // Rows appended whole (in the array's own store) behave as rows posted one
    // by one: keys, edits that outgrow their place, deletion, rebuilding,
    // taking and clearing, with many rows over several pieces of the store.
    void appendedRowsLikePostedOnes()
    {
        std::unique_ptr<MDArray> a(makeArray());
        MDAKeyAdd(a.get(), "KeyLink", 0);
        std::vector<MDRData*> rows;
        // Keys run downwards and are padded to four digits so that byte order equals number order:
        // row 0 is "2999", row 10 is "2989" and row 2999 is "0000". Key 1 is therefore the exact
        // reverse of insertion, and its position 0 must be the last row appended.
        for (int i = 0; i < 3000; ++i) {
            const QByteArray key = QByteArray::number(2999 - i).rightJustified(4, '0');
            const QByteArray html = QByteArray(i % 50, 'h');
            // The last two entries are default values, which leave opening and fileData NULL. The
            // html length cycles through 0 to 49, so neighbouring rows differ in size.
            MDRVar vals[7] = {MDRVar::Text(key),  MDRVar::Text("S1"), MDRVar::Time(i), MDRVar::Memo(html),
                              MDRVar::Int(i % 3), MDRVar(),           MDRVar()};
            rows.push_back(MDARecAppend(a.get(), vals, 7));
            QVERIFY(rows.back());
        }
        QCOMPARE(MDARecCount(a.get()), 3000);
        QCOMPARE(MDARec(a.get(), 0, 10), rows[10]);
        QCOMPARE(text(a.get(), MDARec(a.get(), 1, 0), "KeyLink"), QByteArray("0000"));
        // Row 5 got status 5 % 3 = 2.
        QCOMPARE(MDRGetAsInt32(MDRFldByName(a.get(), "status"), rows[5]), 2);
        QVERIFY(MDRIsNull(MDRFldByName(a.get(), "opening"), rows[5]));
        // A null number has its place; a longer text one of its own.
        MDRSetBool(MDRFldByName(a.get(), "opening"), rows[5], true);
        // Row 5 was appended with 5 bytes of html, so 200 bytes cannot fit where the old text lay.
        // Reading opening of the same row and KeyLink of row 6 (2999 - 6 = 2993) afterwards shows
        // that neither was overwritten.
        MDRSetText(MDRFldByName(a.get(), "html"), rows[5], QByteArray(200, 'x'));
        QCOMPARE(MDRGetTextLen(MDRFldByName(a.get(), "html"), rows[5]), 200);
        QCOMPARE(MDRGetAsInt32(MDRFldByName(a.get(), "opening"), rows[5]), 1);
        QCOMPARE(text(a.get(), rows[6], "KeyLink"), QByteArray("2993"));
        // Edited in a key field: found in its new place.
        MDARecEdit(a.get(), rows[7]);
        // Row 7 held "2992". The key field changes between edit and post, and the post files the
        // row under "zz", past the keys made of digits.
        MDRSetText(MDRFldByName(a.get(), "KeyLink"), rows[7], "zz");
        MDARecPost(a.get(), rows[7]);
        QCOMPARE(MDARecSeekV(a.get(), 1, "zz", 0), rows[7]);
        // Set again as a whole.
        MDRVar again[7] = {MDRVar::Text("yy"), MDRVar::Text("S2")};
        // No edit or post surrounds this call, yet the seek for "yy" below must find the row:
        // setting a posted row as a whole updates the keys by itself.
        QVERIFY(MDRSetRow(rows[8], again, 7));
        QCOMPARE(text(a.get(), rows[8], "ShiftKey"), QByteArray("S2"));
        QCOMPARE(MDARecSeekV(a.get(), 1, "yy", 0), rows[8]);
        // Row 9 is the one with key 2999 - 9 = 2990, which the seek two lines down must no longer
        // find.
        QCOMPARE(MDARecDel(a.get(), rows[9]), 0);
        QCOMPARE(MDARecCount(a.get()), 2999);
        QVERIFY(!MDARecSeekV(a.get(), 1, "2990", 0));
        // Taken rows stay readable until freed; new ones go into a new store.
        MDATakenRows* taken = MDATakeRows(a.get());
        // Giving fewer values than there are fields is allowed. The remaining fields are NULL, as
        // the check of recordTime shows.
        MDRVar one[1] = {MDRVar::Text("new")};
        MDRData* fresh = MDARecAppend(a.get(), one, 1);
        // Row 100 was taken, not freed, and still reads 2999 - 100 = 2899 even though the array
        // has since appended a row of its own.
        QCOMPARE(text(a.get(), rows[100], "KeyLink"), QByteArray("2899"));
        MDAFreeRows(taken);
        QCOMPARE(keysInOrder(a.get(), 1), (QList<QByteArray>{"new"}));
        QVERIFY(MDRIsNull(MDRFldByName(a.get(), "recordTime"), fresh));
        MDAClearRec(a.get());
        QCOMPARE(MDARecCount(a.get()), 0);
        QVERIFY(!MDARecAppend(nullptr, one, 1));
        QVERIFY(!MDARecAppend(a.get(), nullptr, 1));
        // A negative count is refused, not taken for a huge one.
        QVERIFY(!MDARecAppend(a.get(), one, -1));
        MDRData* unset = MDARecNew(a.get());
        // The refusal must come before anything is written, so KeyLink is still NULL afterwards.
        // The row was not posted and is cancelled, leaving the count at 0.
        QVERIFY(!MDRSetRow(unset, one, -1));
        QVERIFY(MDRIsNull(MDRFldByName(a.get(), "KeyLink"), unset));
        MDARecCancel(a.get(), unset);
        QCOMPARE(MDARecCount(a.get()), 0);
    }

    // A text equal to the one of the row appended before is kept once; each row
    // still reads its own values, whatever becomes of the row that holds them
    // (deleted, rewritten, set NULL), over several pieces of the store, with
    // rows of every size of offsets, and fields added meanwhile.
    void appendedRowsShareRepeatedTexts()
    {
        std::unique_ptr<MDArray> a(makeArray());
        const QByteArray shift(32, 'S');
        const QByteArray blob("\0\1\2\3\0\5\6\7\0", 9);
        // The length depends on i % 7 and the letter on i % 3, so index 2 gives 200 times 'c' and
        // index 6 gives 70000 times 'a'. The lengths lie on both sides of 256 and beyond 65536,
        // which makes rows need offsets of different widths.
        auto htmlOf = [](int i) {
            static const int sizes[] = {0, 4, 200, 250, 256, 300, 70000};
            return QByteArray(sizes[i % 7], char('a' + i % 3));
        };
        auto append = [&](int i) {
            // Every other row with the html of the one before.
            const QByteArray html = htmlOf(i - i % 2), key = QByteArray::number(i);
            MDRVar vals[7] = {MDRVar::Text(key), MDRVar::Text(shift), MDRVar::Time(i),
                              MDRVar::Memo(html), MDRVar::Int(i), MDRVar(), MDRVar::Blob(blob)};
            return MDARecAppend(a.get(), vals, 7);
        };
        std::vector<MDRData*> rows;
        for (int i = 0; i < 3000; ++i)
            rows.push_back(append(i));
        const MDRField* html = MDRFldByName(a.get(), "html");
        const MDRField* shiftKey = MDRFldByName(a.get(), "ShiftKey");
        const MDRField* data = MDRFldByName(a.get(), "fileData");
        // Equal addresses, not just equal bytes, prove that the text is stored once. The pointer
        // is kept so that it can be checked again after the row that first supplied the text is
        // gone.
        const char* shared = MDRGetTextPtr(shiftKey, rows[2]);
        QCOMPARE(MDRGetTextPtr(shiftKey, rows[0]), shared);
        // From here four rows are changed in different ways: row 0 is deleted, row 1 gets another
        // ShiftKey, row 2 loses its html and row 4 gets a new one. Rows 3 and 5 shared html with
        // rows 2 and 4 and must keep the old text.
        QCOMPARE(MDARecDel(a.get(), rows[0]), 0);
        MDRSetText(shiftKey, rows[1], "other");
        MDRSetNull(html, rows[2]);
        MDRSetText(html, rows[4], QByteArray(300, 'z'));
        // Starts at 1 because rows[0] was deleted and its pointer may no longer be read.
        for (int i = 1; i < 3000; ++i) {
            const MDRData* r = rows[size_t(i)];
            QCOMPARE(text(a.get(), r, "KeyLink"), QByteArray::number(i));
            QCOMPARE(MDRGetAsInt32(MDRFldByName(a.get(), "status"), r), i);
            QCOMPARE(MDRGetBytes(data, r), blob);
            QCOMPARE(text(a.get(), r, "ShiftKey"), i == 1 ? QByteArray("other") : shift);
            // Rows 2 and 4 have the values written above; the others expect the html of their
            // pair. Row 5, for example, still expects htmlOf(4), 256 times 'b', although row 4 now
            // holds 300 times 'z'.
            const QByteArray want = i == 2 ? QByteArray() : i == 4 ? QByteArray(300, 'z') : htmlOf(i - i % 2);
            QCOMPARE(MDRGetTextLen(html, r), want.size());
            QCOMPARE(MDRGetBytes(html, r), want);
            // The byte after the text must be a NUL for shared texts too. For row 2, whose html is
            // NULL, the size is 0 and this reads the first byte, so a NULL text has to yield a
            // readable empty string.
            QCOMPARE(MDRGetTextPtr(html, r)[want.size()], '\0');
        }
        QCOMPARE(MDRGetTextPtr(shiftKey, rows[2]), shared);

        // Rows appended whole pack as the same rows posted one by one would.
        std::unique_ptr<MDArray> b(MDACreate());
        const QByteArray packed = KELArrayPack(a.get());
        QCOMPARE(KELArrayUnPack(b.get(), packed, 1), 0);
        QCOMPARE(MDARecCount(b.get()), 2999);
        // Packing the rebuilt array must give the same bytes again. This catches differences in
        // values, field order or row order that the single checks would pass over.
        QCOMPARE(KELArrayPack(b.get()), packed);
        // Row 0 was deleted before packing, so position 5 of the rebuilt array is the original row
        // 6, whose html is 70000 bytes long.
        QCOMPARE(MDRGetBytes(MDRFldByName(b.get(), "html"), MDARec(b.get(), 0, 5)), htmlOf(6));

        // A field added meanwhile: rows before it share what they have.
        QCOMPARE(MDAFldAdd(a.get(), "extra", 0, MDR_MEMO), 0);
        // The eighth value goes into the new field and repeats the ShiftKey text of the same row,
        // while html stays NULL. A text carried over into the wrong field would show up in one of
        // these three.
        MDRVar more[8] = {MDRVar::Text("x"), MDRVar::Text(shift), MDRVar(), MDRVar(),
                          MDRVar(),          MDRVar(),            MDRVar(), MDRVar::Memo(shift)};
        MDRData* last = MDARecAppend(a.get(), more, 8);
        MDRData* next = MDARecAppend(a.get(), more, 8);
        for (MDRData* r : {last, next}) {
            QCOMPARE(text(a.get(), r, "ShiftKey"), shift);
            QCOMPARE(text(a.get(), r, "extra"), shift);
            QVERIFY(MDRIsNull(html, r));
        }
        // This row was appended before the field existed, so it holds nothing for it and must read
        // as NULL.
        QVERIFY(MDRIsNull(MDRFldByName(a.get(), "extra"), rows[5]));
    }

    // After every change to the store, rows appended again share only what
    // lies in the store they go to: none keeps a text of a store given back
    // (ASan would see it) or of rows deleted meanwhile.
    void appendingAfterTheStoreChanges_data()
    {
        // The string in this column doubles as the name of the data row and as the switch in the
        // test below. A new entry needs a matching branch there, or it runs without changing
        // anything.
        QTest::addColumn<QString>("change");
        for (const char* c : {"rows deleted", "text set NULL", "row set again", "bytes taken", "rows cleared",
                              "rows taken and freed", "packed rows unpacked into it", "copied into", "cleared whole",
                              "field added"})
            QTest::newRow(c) << QString(c);
    }

    // Appends two rows that share a text, changes the array in the way the data row names, then
    // appends 398 more and checks that they read, seek and pack correctly.
    void appendingAfterTheStoreChanges()
    {
        QFETCH(QString, change);
        std::unique_ptr<MDArray> a(makeArray());
        const char* keyFields = "ShiftKey;KeyLink";
        MDAKeyAdd(a.get(), keyFields, 0);
        // A 4-byte text and a 4-byte blob ending in 1 take the 5 bytes of a shared text's place.
        const QByteArray shift(40, 'T'), four("abcd"), likeShared("\x10\0\0\x01", 4), other(40, 'U');
        // This pointer is looked up before the change. Afterwards it is used just in the cases
        // that leave the fields alone; the checks shared by all cases look the fields up by name
        // again, because clearing, unpacking or copying replaces them.
        const MDRField* shiftKey = MDRFldByName(a.get(), "ShiftKey");
        auto append = [&](const QByteArray& key) {
            MDRVar vals[7] = {MDRVar::Text(key), MDRVar::Text(shift), MDRVar::Time(1), MDRVar::Memo(four),
                              MDRVar::Int(4), MDRVar(),           MDRVar::Blob(likeShared)};
            return MDARecAppend(a.get(), vals, 7);
        };
        MDRData* first = append("k0");
        MDRData* last = append("k1");
        // Makes sure that the two rows really share the text before the change. Without sharing,
        // the cases below would pass without testing anything.
        QCOMPARE(MDRGetTextPtr(shiftKey, first), MDRGetTextPtr(shiftKey, last));
        MDATakenRows* taken = nullptr;
        std::unique_ptr<MDArray> source(makeArray());
        MDRVar one[2] = {MDRVar::Text("x"), MDRVar::Text(shift)};
        MDARecAppend(source.get(), one, 2);
        if (change == "rows deleted") {
            // The row appended last goes first, then the one before it, so both users of the
            // shared text are gone when the next row arrives.
            QCOMPARE(MDARecDel(a.get(), last), 0);
            QCOMPARE(MDARecDel(a.get(), first), 0);
        } else if (change == "text set NULL") {
            MDRSetNull(shiftKey, last);
        } else if (change == "row set again") {
            MDRVar vals[2] = {MDRVar::Text("k1"), MDRVar::Text(other)};
            QVERIFY(MDRSetRow(last, vals, 2));
        } else if (change == "bytes taken") {
            // Both rows give up the shared text in favour of buffers of their own.
            // QByteArray(other) makes a temporary, so the variable remains valid for the
            // comparison at the end.
            QVERIFY(MDRTakeBytes(shiftKey, first, QByteArray(other), MDR_TEXT));
            QVERIFY(MDRTakeBytes(shiftKey, last, QByteArray(other), MDR_TEXT));
        } else if (change == "rows cleared") {
            MDAClearRec(a.get());
        } else if (change == "rows taken and freed") {
            // The rows are taken here but freed further down, after the new rows have been
            // appended. The old store thus still exists while appending, when a wrong reference to
            // it could be made.
            taken = MDATakeRows(a.get());
        } else if (change == "packed rows unpacked into it") {
            // The source has one row and no key besides number 0. The key is added again
            // afterwards so that the seek at the end finds a key 1 to work on; the copying case
            // does the same.
            QCOMPARE(KELArrayUnPack(a.get(), KELArrayPack(source.get()), 1), 0);
            MDAKeyAdd(a.get(), keyFields, 0);
        } else if (change == "copied into") {
            QCOMPARE(MDACopy(a.get(), source.get(), 1), 0);
            MDAKeyAdd(a.get(), keyFields, 0);
        } else if (change == "cleared whole") {
            // Clearing the whole array removes its fields and added keys, so both are set up
            // again, fields first because the key names them.
            MDAClearAll(a.get());
            MDAFldAdd(a.get(), int(sizeof kRecordFields / sizeof kRecordFields[0]), kRecordFields);
            MDAKeyAdd(a.get(), keyFields, 0);
        } else if (change == "field added") {
            MDAFldAdd(a.get(), "more", 0, MDR_TEXT);
        }
        std::vector<MDRData*> rows;
        for (int i = 2; i < 400; ++i)
            rows.push_back(append("k" + QByteArray::number(i)));
        // Frees the taken rows before the new ones are read, so a text still lying in the old
        // store would be read after its release. In the other cases the pointer is null and the
        // call does nothing.
        MDAFreeRows(taken);
        for (const MDRData* r : rows) {
            QCOMPARE(text(a.get(), r, "ShiftKey"), shift);
            QCOMPARE(MDRGetBytes(MDRFldByName(a.get(), "html"), r), four);
            QCOMPARE(MDRGetBytes(MDRFldByName(a.get(), "fileData"), r), likeShared);
        }
        if (change == "text set NULL")
            QVERIFY(MDRIsNull(shiftKey, last));
        // In these two cases the row last is still in the array. In several others it has been
        // deleted or cleared, so it must not be read outside such a condition.
        if (change == "row set again" || change == "bytes taken")
            QCOMPARE(text(a.get(), last, "ShiftKey"), other);
        // Seeks by the leading field of the two-field key alone. Many rows carry this ShiftKey, so
        // the text is checked and not which row came back.
        QCOMPARE(text(a.get(), MDARecSeekV(a.get(), 1, shift.constData(), 0), "ShiftKey"), shift);
        std::unique_ptr<MDArray> b(MDACreate());
        const QByteArray packed = KELArrayPack(a.get());
        QCOMPARE(KELArrayUnPack(b.get(), packed, 1), 0);
        QCOMPARE(KELArrayPack(b.get()), packed);
    }

    // Texts that end in a 1, hold NULs, or are 4 or 5 bytes long (a shared
    // text's place is 5 bytes, the last not 0), each appended three times over,
    // read and seek as themselves, with 1- and 2-byte offsets.
    void textsLikeASharedPlace()
    {
        std::unique_ptr<MDArray> a(makeArray());
        // The key is on html itself, so the odd texts pass through the key comparison as well as
        // through plain reading.
        MDAKeyAdd(a.get(), "html", 0);
        const MDRField* html = MDRFldByName(a.get(), "html");
        std::vector<std::pair<MDRData*, QByteArray>> rows;
        for (int len : {3, 4, 5, 7, 8, 9, 250, 251}) {
            // Three contents for each of the eight lengths, each appended three times, make 72
            // rows. The copies follow one another directly, which is what allows the second and
            // third to share the first one's text.
            for (const QByteArray& t : {QByteArray(len, 'a'), QByteArray(len, '\1'), QByteArray(len, '\0')}) {
                for (int k = 0; k < 3; ++k) {
                    const QByteArray key = QByteArray::number(k);
                    MDRVar vals[4] = {MDRVar::Text(key), MDRVar(), MDRVar(), MDRVar::Memo(t)};
                    rows.push_back({MDARecAppend(a.get(), vals, 4), t});
                }
            }
        }
        for (const auto& p : rows) {
            QCOMPARE(MDRGetBytes(html, p.first), p.second);
            QCOMPARE(MDRGetTextPtr(html, p.first)[p.second.size()], '\0');
            // The value is wrapped in an MDRVar so that its length goes with it. A plain char
            // pointer would end at the first NUL, and a text made of zeros would be sought as an
            // empty one.
            const MDRVar v = MDRVar::Memo(p.second);
            // Three rows hold the same bytes and a seek may return whichever comes first, so the
            // content is compared instead of the row's address.
            QCOMPARE(MDRGetBytes(html, MDARecSeekV(a.get(), 1, &v, 0)), p.second);
        }
    }

    // Packed rows cut anywhere, or with any byte forged, are refused or read
    // whole; nothing is read outside the buffer.
    void damagedPackedRowsAreRefused()
    {
        std::unique_ptr<MDArray> a(makeArray());
        const QByteArray shift(12, 'S'), four("abcd");
        for (int i = 0; i < 3; ++i) {
            MDRVar vals[7] = {MDRVar::Text("k"), MDRVar::Text(shift), MDRVar::Time(i), MDRVar::Memo(four),
                              MDRVar::Int(i),    MDRVar(),            MDRVar::Blob(shift)};
            MDARecAppend(a.get(), vals, 7);
        }
        const QByteArray packed = KELArrayPack(a.get());
        std::unique_ptr<MDArray> b(MDACreate());
        // Refusals are logged as warnings, and the loops below cause a great many. The handler
        // applies to the whole process, so the previous one is kept and put back at the end.
        const QtMessageHandler was = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        // Tries each length from 0 to one byte short of the full size. Not even the longest of
        // these prefixes may pass for complete data.
        for (int cut = 0; cut < packed.size(); ++cut)
            QCOMPARE(KELArrayUnPack(b.get(), packed.constData(), cut, 1), -1);
        for (int at = 0; at < packed.size(); ++at) {
            for (char c : {'\0', '\1', '\x05', '\xff'}) {
                QByteArray forged = packed;
                forged[at] = c;
                // Some changes are harmless: the byte may already have that value, or lie inside a
                // text. Such data may be accepted, and then the loops below read each field of
                // each row so that a wrong offset or length would come to light.
                if (KELArrayUnPack(b.get(), forged, 1) != 0)
                    continue;
                for (int i = 0; i < MDARecCount(b.get()); ++i)
                    for (int f = 0; f < MDAFldCount(b.get()); ++f)
                        MDRGetBytes(MDRFldByNum(b.get(), f), MDARec(b.get(), 0, i));
            }
        }
        qInstallMessageHandler(was);
    }

    // A key added to a filled array is built when first read, and then holds
    // the rows posted, edited and deleted meanwhile as if built at once.
    void keyAddedToAFilledArray()
    {
        std::unique_ptr<MDArray> a(makeArray());
        MDRData* c = addRow(a.get(), "C", "S1", 3, 0);
        addRow(a.get(), "A", "S1", 1, 0);
        MDRData* gone = addRow(a.get(), "B", "S2", 2, 0);
        // The array already holds three rows. The key number is returned at once, and the array is
        // changed three more times before the key is first read.
        QCOMPARE(MDAKeyAdd(a.get(), "KeyLink", 0), 1);
        addRow(a.get(), "E", "S2", 5, 0);
        MDARecEdit(a.get(), c);
        MDRSetText(MDRFldByName(a.get(), "KeyLink"), c, "D");
        MDARecPost(a.get(), c);
        QCOMPARE(MDARecDel(a.get(), gone), 0);
        // C became D, B was deleted and E was added, all before this first read. Had the key kept
        // a picture of the moment it was added, C and B would still appear.
        QCOMPARE(keysInOrder(a.get(), 1), (QList<QByteArray>{"A", "D", "E"}));
        QCOMPARE(MDARecSeekV(a.get(), 1, "D", 0), c);
        QVERIFY(!MDARecSeekV(a.get(), 1, "C", 0));
        QCOMPARE(MDARecPos(a.get(), 1, c), 1);
        // Built now: later changes follow at once.
        addRow(a.get(), "B", "S3", 6, 0);
        QCOMPARE(keysInOrder(a.get(), 1), (QList<QByteArray>{"A", "B", "D", "E"}));
    }

    void compositeAndDescendingKeys()
    {
        std::unique_ptr<MDArray> a(makeArray());
        addRow(a.get(), "K1", "S2", 10, 0);
        addRow(a.get(), "K2", "S1", 30, 0);
        addRow(a.get(), "K3", "S2", 5, 0);
        addRow(a.get(), "K4", "S1", 20, 0);
        // Rows are compared by ShiftKey first and by recordTime within equal shifts. S1 has times
        // 20 (K4) and 30 (K2), S2 has 5 (K3) and 10 (K1), hence K4, K2, K3, K1.
        const int byShift = MDAKeyAdd(a.get(), "ShiftKey;recordTime", MDA_KEY_ASC);
        const int newest = MDAKeyAdd(a.get(), "recordTime", MDA_KEY_DESC);
        QCOMPARE(byShift, 1);
        QCOMPARE(newest, 2);
        QCOMPARE(keysInOrder(a.get(), byShift), (QList<QByteArray>{"K4", "K2", "K3", "K1"}));
        QCOMPARE(keysInOrder(a.get(), newest), (QList<QByteArray>{"K2", "K4", "K1", "K3"}));
        // A post is visible in every key at once.
        addRow(a.get(), "K5", "S1", 25, 0);
        // K5 has shift S1 and time 25, so it lands between K4 with 20 and K2 with 30. In the
        // descending key the first row remains K2, as 30 is still the largest time.
        QCOMPARE(keysInOrder(a.get(), byShift), (QList<QByteArray>{"K4", "K5", "K2", "K3", "K1"}));
        QCOMPARE(keysInOrder(a.get(), newest).first(), QByteArray("K2"));
        // An unknown field name gives -1 instead of a key number, so callers must check the result
        // before using it as an index.
        QCOMPARE(MDAKeyAdd(a.get(), "NoSuchField", 0), -1);
    }

    void seekByKey()
    {
        std::unique_ptr<MDArray> a(makeArray());
        QCOMPARE(MDAKeyAdd(a.get(), "KeyLink", 0), 1);
        // Removing a key moves the later ones down by one. KeyLink changes from 1 to 0, the key
        // added two lines below becomes 1, and insertion order can no longer be asked for here.
        QCOMPARE(MDAKeyDel(a.get(), 0), 0);  // KeyLink becomes key 0
        QCOMPARE(MDAKeyCount(a.get()), 1);
        MDAKeyAdd(a.get(), "ShiftKey;recordTime", 0);
        // Row i has KeyLink 1000 + i and time 100 - i, with S1 for odd i. The times fall as the
        // names rise, so the smallest S1 time, 1, belongs to the last row, i = 99.
        for (int i = 0; i < 100; ++i)
            addRow(a.get(), QByteArray::number(1000 + i), i % 2 ? "S1" : "S2", 100 - i, 0);

        MDRData* r = MDARecSeekV(a.get(), 0, "1042", 0);
        QVERIFY(r);
        QCOMPARE(text(a.get(), r, "KeyLink"), QByteArray("1042"));
        QVERIFY(!MDARecSeekV(a.get(), 0, "9999", 0));
        QVERIFY(!MDARecSeekV(a.get(), 0, "104", 0));  // no prefix match

        // The first row of a composite key with that leading value: S1 with the smallest time.
        r = MDARecSeekV(a.get(), 1, "S1", 0);
        QVERIFY(r);
        QCOMPARE(MDRGetAsDouble(MDRFldByName(a.get(), "recordTime"), r), 1.0);
        // S1 sorts before S2, so the first S1 row is also the first row of the whole key.
        QCOMPARE(MDARecPos(a.get(), 1, r), 0);
        // S0 would sort before the rows present. The seek reports it as missing and does not
        // settle for the next higher value.
        QVERIFY(!MDARecSeekV(a.get(), 1, "S0", 0));

        // Keys are case-sensitive bytes.
        addRow(a.get(), "abc", "S3", 1, 0);
        QVERIFY(MDARecSeekV(a.get(), 0, "abc", 0));
        QVERIFY(!MDARecSeekV(a.get(), 0, "ABC", 0));

        // A numeric key is sought by a number.
        MDAKeyAdd(a.get(), "recordTime", 0);
        const MDRVar t = MDRVar::Time(55);
        // Two keys are left from above, so recordTime is number 2. Time 55 was given to the row
        // with 100 - i = 55, that is i = 45, whose KeyLink is "1045".
        r = MDARecSeekV(a.get(), 2, &t, 0);
        QVERIFY(r);
        QCOMPARE(text(a.get(), r, "KeyLink"), QByteArray("1045"));
    }

    void ordersBeyondTheLeadingBytes()
    {
        // Keys that agree in their first bytes, negative numbers and zero of both signs.
        std::unique_ptr<MDArray> a(makeArray());
        const int byKey = MDAKeyAdd(a.get(), "KeyLink", 0);
        const int byTime = MDAKeyAdd(a.get(), "recordTime", MDA_KEY_DESC);
        // Times and names pair up by position: -5 goes with ABCDEFGH2, -0.0 with ABCDEFGH, 0 with
        // ABCDEFG and -1e9 with B. Five of the names agree in at least seven bytes, so a
        // comparison of a short prefix could not order them.
        const double times[] = {-5, 3, -0.0, 0, 1e9, -1e9};
        const char* keys[] = {"ABCDEFGH2", "ABCDEFGH10", "ABCDEFGH", "ABCDEFG", "ABCDEFGH1", "B"};
        for (int i = 0; i < 6; ++i)
            addRow(a.get(), keys[i], "S", times[i], 0);
        // A text that is a prefix of another comes first, and digits compare as characters:
        // ABCDEFGH10 stands before ABCDEFGH2 because '1' is less than '2'.
        QCOMPARE(keysInOrder(a.get(), byKey),
                 (QList<QByteArray>{"ABCDEFG", "ABCDEFGH", "ABCDEFGH1", "ABCDEFGH10", "ABCDEFGH2", "B"}));
        // In descending time the order is 1e9, 3, the two zeros, -5, -1e9. The row with 0 stands
        // before the one with -0.0 although it was posted later.
        QCOMPARE(keysInOrder(a.get(), byTime),
                 (QList<QByteArray>{"ABCDEFGH1", "ABCDEFGH10", "ABCDEFG", "ABCDEFGH", "ABCDEFGH2", "B"}));
        for (const char* k : keys)
            QCOMPARE(text(a.get(), MDARecSeekV(a.get(), byKey, k, 0), "KeyLink"), QByteArray(k));
        const MDRVar zero = MDRVar::Time(0);
        // Two rows have a time of zero, differing in sign, so the check asks for a hit without
        // saying which row it is.
        QVERIFY(MDARecSeekV(a.get(), byTime, &zero, 0));
        const MDRVar neg = MDRVar::Time(-5);
        QCOMPARE(text(a.get(), MDARecSeekV(a.get(), byTime, &neg, 0), "KeyLink"), QByteArray("ABCDEFGH2"));
    }

    void notANumberHasAPlaceInTheKeys()
    {
        // NaN, as "nan" text or from packed data, must not break the orders: rows still delete cleanly.
        std::unique_ptr<MDArray> a(makeArray());
        const int key = MDAKeyAdd(a.get(), "status;recordTime", 0);
        const int byTime = MDAKeyAdd(a.get(), "recordTime", 0);
        // Three of the twelve times are NaN, at positions 1, 4 and 7. NaN compares false with any
        // number, so ordering by plain less-than would leave its place undefined and later
        // searches for a row could miss it.
        const double times[] = {5, std::nan(""), 3, 7, std::nan(""), 1, 9, std::nan(""), 2, 8, 4, 6};
        for (int i = 0; i < 12; ++i)
            addRow(a.get(), QByteArray::number(i), "S", times[i], 1);
        const MDRVar text = MDRVar::Text("nan");
        // The first row had the time 5. Writing the text "nan" into it brings the number of NaN
        // rows to four, the count expected below, and the post sorts the row again.
        MDRData* r = MDARecEdit(a.get(), MDARec(a.get(), 0, 0));
        MDRSetVal(MDRFldByName(a.get(), "recordTime"), r, &text);
        MDARecPost(a.get(), r);
        // Status is 1 in all rows, so the two-field key is decided by recordTime alone and must
        // show the same picture as the single key.
        for (int k : {key, byTime}) {
            const MDRField* t = MDRFldByName(a.get(), "recordTime");
            // Starts far below the times used, so the first number passes the comparison with it.
            double last = -1e300;
            int nans = 0;
            for (int i = 0; i < MDARecCount(a.get()); ++i) {
                const double v = MDRGetAsDouble(t, MDARec(a.get(), k, i));
                if (std::isnan(v)) {
                    ++nans;
                    continue;
                }
                QVERIFY(nans == 0 && v >= last);  // numbers first, in order, then NaN
                last = v;
            }
            QCOMPARE(nans, 4);
        }
        // Takes away the first row by insertion until none is left. To be deleted a row must be
        // found in the other keys too, so an order upset by NaN would show as a failed delete or
        // as a remainder in the key checked last.
        while (MDARecCount(a.get()) > 0)
            QCOMPARE(MDARecDel(a.get(), MDARec(a.get(), 0, 0)), 0);
        QVERIFY(!MDARec(a.get(), key, 0));
    }

    void editedRowIsResortedAndKeepsItsAddress()
    {
        std::unique_ptr<MDArray> a(makeArray());
        MDAKeyAdd(a.get(), "KeyLink", 0);
        // Drops insertion order so that KeyLink becomes key 0 and recordTime, added next, key 1.
        // The checks below use those numbers.
        MDAKeyDel(a.get(), 0);
        MDAKeyAdd(a.get(), "recordTime", 0);
        MDRData* first = addRow(a.get(), "A", "S", 1, 0);
        addRow(a.get(), "B", "S", 2, 0);
        addRow(a.get(), "C", "S", 3, 0);

        // Editing hands back the same row and not a copy, so pointers held elsewhere see the new
        // values as soon as they are written.
        MDRData* edited = MDARecEdit(a.get(), first);
        QCOMPARE(edited, first);
        // The time goes from 1 to 10, which moves A from the first place to the last at the post:
        // B with 2, C with 3, A with 10.
        MDRSetDouble(MDRFldByName(a.get(), "recordTime"), edited, 10);
        QCOMPARE(MDARecPost(a.get(), edited), first);
        QCOMPARE(keysInOrder(a.get(), 1), (QList<QByteArray>{"B", "C", "A"}));
        QCOMPARE(MDARecSeekV(a.get(), 0, "A", 0), first);

        // Deleting another row moves nothing.
        QCOMPARE(MDARecDel(a.get(), MDARecSeekV(a.get(), 0, "B", 0)), 0);
        QCOMPARE(MDARecSeekV(a.get(), 0, "A", 0), first);
        QCOMPARE(MDARecCount(a.get()), 2);
        QCOMPARE(keysInOrder(a.get(), 1), (QList<QByteArray>{"C", "A"}));

        // A row of another array is refused.
        std::unique_ptr<MDArray> other(makeArray());
        // The row belongs to the first array. Posting it to another gives null, deleting it there
        // gives -1, and its owner is unchanged afterwards.
        QVERIFY(!MDARecPost(other.get(), first));
        QCOMPARE(MDARecDel(other.get(), first), -1);
        QCOMPARE(MDARecArr(first), a.get());
    }

    // A row whose values arrive at once (the load path), then written field by field.
    void rowSetAtOnceThenEdited()
    {
        std::unique_ptr<MDArray> a(makeArray());
        MDAKeyAdd(a.get(), "KeyLink", 0);
        MDAKeyAdd(a.get(), "status", 0);
        const MDRField* key = MDRFldByName(a.get(), "KeyLink");
        const MDRField* shift = MDRFldByName(a.get(), "ShiftKey");
        const MDRField* time = MDRFldByName(a.get(), "recordTime");
        const MDRField* html = MDRFldByName(a.get(), "html");
        const MDRField* status = MDRFldByName(a.get(), "status");
        const MDRField* opening = MDRFldByName(a.get(), "opening");
        const MDRField* blob = MDRFldByName(a.get(), "fileData");
        const uint64_t htmlBefore = MDAChangeCount(a.get(), html);

        // Fills one row by position, with some values deliberately of another type than their
        // field. Entries 2 and 5 stay unset, so recordTime and opening are NULL. A negative st
        // keeps the text "7" for status; otherwise the number st replaces it.
        auto load = [&](const QByteArray& k, int st) {
            MDRVar vals[7];
            const QByteArray markup = "<p>" + k + "</p>";
            vals[0] = MDRVar::Text(k);
            vals[1] = MDRVar::Int(42);  // a number into a text field
            vals[3] = MDRVar::Memo(markup);
            vals[4] = MDRVar::Text("7");  // a text into a number field
            const QByteArray bytes("\0\1\2", 3);
            vals[6] = MDRVar::Blob(bytes);
            MDRData* r = MDARecNew(a.get());
            vals[4] = st < 0 ? vals[4] : MDRVar::Int(st);
            // The cast gives this return the same type as the one below, which a lambda without a
            // declared result type requires.
            if (!MDRSetRow(r, vals, 7))
                return static_cast<MDRData*>(nullptr);
            return MDARecPost(a.get(), r);
        };
        // K1 gets status 7 from the text and K0 gets 3, so the status key starts out as K0, K1.
        // That order is turned round further down.
        MDRData* r = load("K1", -1);
        load("K0", 3);
        QVERIFY(r);
        QCOMPARE(text(a.get(), r, "KeyLink"), QByteArray("K1"));
        QCOMPARE(text(a.get(), r, "ShiftKey"), QByteArray("42"));
        QCOMPARE(MDRGetAsInt32(status, r), 7);
        QCOMPARE(MDRGetBytes(blob, r), QByteArray("\0\1\2", 3));
        QCOMPARE(MDRGetTextLen(blob, r), 3);
        QVERIFY(MDRIsNull(time, r) && MDRIsNull(opening, r));
        QVERIFY(MDAChangeCount(a.get(), html) > htmlBefore);
        QCOMPARE(MDARecSeekV(a.get(), 1, "K1", 0), r);

        // Writing other fields leaves a text read before where it was, as it was.
        const char* keyText = MDRGetTextPtr(key, r);
        MDRSetText(html, r, QByteArray(300, 'x'));
        MDRSetDouble(time, r, 5.5);
        MDRSetBool(opening, r, true);
        MDRSetNull(shift, r);
        QCOMPARE(QByteArray(keyText), QByteArray("K1"));
        QCOMPARE(MDRGetTextPtr(key, r), keyText);
        QCOMPARE(MDRGetTextLen(html, r), 300);
        QCOMPARE(MDRGetAsDouble(time, r), 5.5);
        QVERIFY(MDRGetAsBool(opening, r));
        QVERIFY(MDRIsNull(shift, r));
        // A number set to NULL and then written again must give up its NULL mark and show the new
        // value, not the old 5.5.
        MDRSetNull(time, r);
        QVERIFY(MDRIsNull(time, r));
        MDRSetDouble(time, r, 6);
        QCOMPARE(MDRGetAsDouble(time, r), 6.0);

        // A number written in place re-sorts at the post, the row keeps its address.
        QCOMPARE(keysInOrder(a.get(), 2), (QList<QByteArray>{"K0", "K1"}));
        // Status falls from 7 to 1, below the 3 of K0, so K1 moves to the front of the status key
        // at the post.
        MDRSetInt32(status, MDARecEdit(a.get(), r), 1);
        QCOMPARE(MDARecPost(a.get(), r), r);
        QCOMPARE(keysInOrder(a.get(), 2), (QList<QByteArray>{"K1", "K0"}));
        QCOMPARE(MDARecSeekV(a.get(), 1, "K1", 0), r);

        // A field added to the loaded array reads as NULL until written.
        QCOMPARE(MDAFldAdd(a.get(), "extra", 0, MDR_INT32), 0);
        QCOMPARE(MDAFldAdd(a.get(), "note", 0, MDR_MEMO), 0);
        const MDRField* extra = MDRFldByName(a.get(), "extra");
        const MDRField* note = MDRFldByName(a.get(), "note");
        QVERIFY(MDRIsNull(extra, r) && MDRIsNull(note, r));
        MDRSetInt32(extra, r, -9);
        MDRSetText(note, r, "n");
        QCOMPARE(MDRGetAsInt32(extra, r), -9);
        QCOMPARE(text(a.get(), r, "note"), QByteArray("n"));

        // Packed and rebuilt, and copied, the edited row reads the same.
        MDRSetUser(html, r, 1);
        MDRData back;
        const QByteArray packed = MDRRecPack(r);
        // The row back belongs to no array and gets its fields from the packed bytes. That is why
        // the loop below looks fields up through the row itself, which works for this row and the
        // copied one alike.
        QVERIFY(MDRRecSet(&back, packed.constData(), packed.size()));
        std::unique_ptr<MDArray> copy(MDACreate());
        QCOMPARE(MDACopy(copy.get(), a.get(), 1), 0);
        // The keys are copied along with the rows, so key 1 is the KeyLink key here as well.
        MDRData* copied = MDARecSeekV(copy.get(), 1, "K1", 0);
        QVERIFY(copied);
        for (const MDRData* row : {static_cast<const MDRData*>(&back), static_cast<const MDRData*>(copied)}) {
            QCOMPARE(MDRGetTextLen(MDRFldByName(row, "html"), row), 300);
            QCOMPARE(MDRGetAsDouble(MDRFldByName(row, "recordTime"), row), 6.0);
            QCOMPARE(MDRGetAsInt32(MDRFldByName(row, "extra"), row), -9);
            QCOMPARE(MDRGetAsInt32(MDRFldByName(row, "status"), row), 1);
            QVERIFY(MDRIsNull(MDRFldByName(row, "ShiftKey"), row));
            QCOMPARE(MDRGetBytes(MDRFldByName(row, "fileData"), row), QByteArray("\0\1\2", 3));
            QVERIFY(MDRIsUser(MDRFldByName(row, "html"), row));
            QVERIFY(!MDRIsUser(MDRFldByName(row, "KeyLink"), row));
        }
        // Values past 64 KiB in one row.
        const QByteArray big(70000, 'b');
        MDRVar wide[7];
        wide[3] = MDRVar::Memo(big);
        wide[4] = MDRVar::Int(-5);
        wide[6] = MDRVar::Blob(big);
        MDRData* large = MDARecNew(a.get());
        QVERIFY(MDRSetRow(large, wide, 7));
        QCOMPARE(MDRGetBytes(html, large), big);
        QCOMPARE(MDRGetBytes(blob, large), big);
        QCOMPARE(MDRGetAsInt32(status, large), -5);
        MDRSetInt32(status, large, 8);
        QCOMPARE(MDRGetAsInt32(status, large), 8);
        QCOMPARE(MDRGetBytes(blob, large), big);
        MDARecCancel(a.get(), large);

        // Setting every value of a row that holds some writes them field by field.
        MDRVar again[2];
        again[1] = MDRVar::Text("S9");
        QVERIFY(MDRSetRow(copied, again, 2));
        QCOMPARE(text(copy.get(), copied, "ShiftKey"), QByteArray("S9"));
        QCOMPARE(text(copy.get(), copied, "KeyLink"), QByteArray("K1"));
    }

    void copyWithAndWithoutRows()
    {
        std::unique_ptr<MDArray> a(makeArray());
        MDAKeyAdd(a.get(), "recordTime", MDA_KEY_DESC);
        addRow(a.get(), "A", "S", 1, 0);
        addRow(a.get(), "B", "S", 2, 1);

        std::unique_ptr<MDArray> structure(MDACreate());
        // With 0 as the last argument the fields and keys are copied and the rows left out. The
        // two keys are insertion order and recordTime.
        QCOMPARE(MDACopy(structure.get(), a.get(), 0), 0);
        QCOMPARE(MDAFldCount(structure.get()), MDAFldCount(a.get()));
        QCOMPARE(MDARecCount(structure.get()), 0);
        QCOMPARE(MDAKeyCount(structure.get()), 2);

        std::unique_ptr<MDArray> full(MDACreate());
        // This array has no fields yet, so the lookups in addRow find none. The row is there just
        // to be replaced, which the list of B and A below confirms.
        addRow(full.get(), "stale", "S", 0, 0);  // replaced by the copy
        QCOMPARE(MDACopy(full.get(), a.get(), 1), 0);
        QCOMPARE(keysInOrder(full.get(), 1), (QList<QByteArray>{"B", "A"}));
        // The copy is independent of the source.
        MDRData* r = MDARec(full.get(), 0, 0);
        MDRSetText(MDRFldByName(full.get(), "KeyLink"), r, "Z");
        // The field is asked for as "keylink" although it was added as "KeyLink": names are found
        // regardless of case.
        QCOMPARE(text(a.get(), MDARec(a.get(), 0, 0), "keylink"), QByteArray("A"));
        QCOMPARE(MDARecArr(r), full.get());
    }

    void marksFlagsAndValues()
    {
        std::unique_ptr<MDArray> a(makeArray());
        MDRData* r = MDARecNew(a.get());
        const MDRField* status = MDRFldByName(a.get(), "STATUS");
        QVERIFY(status);
        QVERIFY(!MDRFldByName(a.get(), "nosuch"));
        QVERIFY(MDRIsNull(status, r));
        MDRSetInt32(status, r, 2);
        // The user mark belongs to a single field of the row, while the flags belong to the row as
        // a whole. Marking status must leave KeyLink unmarked.
        MDRSetUser(status, r, 1);
        MDRSetFlags(r, MDR_FLAG_UPDATE);
        QVERIFY(MDRIsUser(status, r));
        QVERIFY(!MDRIsUser(MDRFldByName(a.get(), "KeyLink"), r));
        QCOMPARE(MDRGetFlags(r), int(MDR_FLAG_UPDATE));
        MDRSetUser(status, r, 0);
        QVERIFY(!MDRIsUser(status, r));

        // Conversions between value types, and a type-9 value in a type-10 field kept whole.
        const MDRField* html = MDRFldByName(a.get(), "html");
        const QByteArray longText(5000, 'x');
        const MDRVar t = MDRVar::Text(longText);
        QVERIFY(MDRSetVal(html, r, &t));
        QCOMPARE(MDRGetTextLen(html, r), 5000);
        const MDRVar s = MDRVar::Text("17");
        MDRSetVal(status, r, &s);
        QCOMPARE(MDRGetAsInt32(status, r), 17);
        MDRSetBool(MDRFldByName(a.get(), "opening"), r, true);
        QVERIFY(MDRGetAsBool(MDRFldByName(a.get(), "opening"), r));
        MDRSetNull(status, r);
        QVERIFY(MDRIsNull(status, r));
        // A NULL number reads as 0 and as an empty text, so MDRIsNull is the way to tell it from a
        // stored 0.
        QCOMPARE(MDRGetAsInt32(status, r), 0);
        QCOMPARE(QByteArray(MDRGetTextPtr(status, r)), QByteArray());
        MDARecCancel(a.get(), r);
        QCOMPARE(MDARecCount(a.get()), 0);
    }

    // What derived data may rely on: a field's count moves with its values and with
    // rows coming and going, not with writes to other fields.
    void changeCountOfAField()
    {
        std::unique_ptr<MDArray> a(makeArray());
        const MDRField* status = MDRFldByName(a.get(), "status");
        const MDRField* html = MDRFldByName(a.get(), "html");
        MDRData* r = MDARecNew(a.get());
        // Posted before the count is taken, because the arrival of a row itself moves the counts
        // of the fields.
        MDARecPost(a.get(), r);
        uint64_t seen = MDAChangeCount(a.get(), status);
        MDRSetText(html, r, "x");
        // Posting a row that is already in the array does not count as a new arrival: the count of
        // status stays put while that of the whole array goes up.
        MDARecPost(a.get(), r);
        QCOMPARE(MDAChangeCount(a.get(), status), seen);
        QVERIFY(MDAChangeCount(a.get()) > seen);
        MDRSetInt32(status, r, 1);
        QVERIFY(MDAChangeCount(a.get(), status) > seen);
        seen = MDAChangeCount(a.get(), status);
        // The new row has no status value, yet the count must move, since anything derived from
        // status over all rows has one more row to consider.
        MDARecPost(a.get(), MDARecNew(a.get()));
        QVERIFY(MDAChangeCount(a.get(), status) > seen);
        seen = MDAChangeCount(a.get(), status);
        MDARecDel(a.get(), r);
        QVERIFY(MDAChangeCount(a.get(), status) > seen);
        seen = MDAChangeCount(a.get(), status);
        MDAClearRec(a.get());
        QVERIFY(MDAChangeCount(a.get(), status) > seen);

        // Unposted rows of one array, cancelled and posted in any order.
        MDRData* n[4];
        for (MDRData*& x : n)
            x = MDARecNew(a.get());
        MDARecCancel(a.get(), n[1]);
        MDARecPost(a.get(), n[3]);
        MDARecCancel(a.get(), n[3]);  // posted: a cancel leaves it
        // This row was never posted, so deleting it leaves the number of posted rows alone. Two
        // remain, n[3] before n[2]: key 0 follows the order of posting, not that of creation.
        MDARecDel(a.get(), n[0]);
        MDARecPost(a.get(), n[2]);
        QCOMPARE(MDARecCount(a.get()), 2);
        QCOMPARE(MDARec(a.get(), 0, 0), n[3]);
        QCOMPARE(MDARec(a.get(), 0, 1), n[2]);
    }

    void packingRoundTrip()
    {
        std::unique_ptr<MDArray> a(makeArray());
        MDAKeyAdd(a.get(), "ShiftKey;recordTime", MDA_KEY_DESC);
        MDRData* r = addRow(a.get(), "A", "S", 1.5, 1);
        // The zero at the front would end a plain text at once, so the length 9 is given
        // explicitly and the value is read back with MDRGetBytes.
        const QByteArray blob("\0\1\2binary", 9);
        const MDRVar b = MDRVar::Blob(blob);
        MDRSetVal(MDRFldByName(a.get(), "fileData"), r, &b);
        MDRSetText(MDRFldByName(a.get(), "html"), r, "Текст записи");
        MDRSetUser(MDRFldByName(a.get(), "html"), r, 1);
        MDRSetFlags(r, MDR_FLAG_INSERT);
        MDARecPost(a.get(), r);
        addRow(a.get(), "B", "S", 2.5, 0);

        const QByteArray packed = KELArrayPack(a.get());
        std::unique_ptr<MDArray> b2(MDACreate());
        QCOMPARE(KELArrayUnPack(b2.get(), packed.constData(), packed.size(), 1), 0);
        // Without a length the header of a cut buffer would be trusted.
        QTest::ignoreMessage(QtWarningMsg, "KELArrayUnPack: damaged or foreign packed data refused");
        // The buffer is whole, but the length claims 40 bytes. The array was filled by the call
        // before, and the checks below show that the refusal left those two rows in place.
        QCOMPARE(KELArrayUnPack(b2.get(), packed.constData(), 40, 1), -1);
        QCOMPARE(MDARecCount(b2.get()), 2);
        QCOMPARE(MDAKeyCount(b2.get()), 2);
        QCOMPARE(keysInOrder(b2.get(), 1), (QList<QByteArray>{"B", "A"}));
        MDRData* back = MDARec(b2.get(), 0, 0);
        QCOMPARE(MDRGetBytes(MDRFldByName(b2.get(), "fileData"), back), blob);
        QCOMPARE(text(b2.get(), back, "html"), QByteArray("Текст записи"));
        QVERIFY(MDRIsUser(MDRFldByName(b2.get(), "html"), back));
        QVERIFY(!MDRIsUser(MDRFldByName(b2.get(), "status"), back));
        QCOMPARE(MDRGetFlags(back), int(MDR_FLAG_INSERT));
        QCOMPARE(MDRGetAsDouble(MDRFldByName(b2.get(), "recordTime"), back), 1.5);
        QVERIFY(MDRIsNull(MDRFldByName(b2.get(), "opening"), back));

        // Damaged data is refused and leaves the array as it was.
        QByteArray cut = packed.left(packed.size() - 3);
        QCOMPARE(KELArrayUnPack(b2.get(), cut, 1), -1);
        QByteArray foreign = packed;
        foreign[0] = 'X';
        QCOMPARE(KELArrayUnPack(b2.get(), foreign, 1), -1);
        QCOMPARE(MDARecCount(b2.get()), 2);

        // Rows without fields: a byte each would make a row each, a thousand times the input.
        std::unique_ptr<MDArray> empty(MDACreate());
        // Builds a forged buffer from a valid empty one: its last four bytes are overwritten with
        // a count of 1,000,000 rows and one zero byte per row is appended. The total written at
        // offset 8 is then made to match, so that the buffer is not turned down merely for its
        // length.
        QByteArray bare = KELArrayPack(empty.get());
        const uint32_t rows = 1000000;
        bare.replace(bare.size() - 4, 4, reinterpret_cast<const char*>(&rows), 4);
        bare.append(QByteArray(int(rows), '\0'));
        const uint32_t total = uint32_t(bare.size());
        bare.replace(8, 4, reinterpret_cast<const char*>(&total), 4);
        QTest::ignoreMessage(QtWarningMsg, "KELArrayUnPack: damaged or foreign packed data refused");
        QCOMPARE(KELArrayUnPack(b2.get(), bare, 1), -1);
        // More rows than the bytes could hold.
        QByteArray many = packed;
        const int rowsAt = packed.indexOf(QByteArray("\x02\x00\x00\x00", 4), packed.size() / 4);
        QVERIFY(rowsAt > 0);
        // Replaces a count of 2 by 268,435,455 while the data stays the same size. It has to be
        // refused by comparing it with the bytes available, before room is made for so many rows.
        many.replace(rowsAt, 4, QByteArray("\xff\xff\xff\x0f", 4));
        QTest::ignoreMessage(QtWarningMsg, "KELArrayUnPack: damaged or foreign packed data refused");
        QCOMPARE(KELArrayUnPack(b2.get(), many, 1), -1);
        QCOMPARE(MDARecCount(b2.get()), 2);
    }

    // A row already in the array gets its values at once: the keys follow, so a
    // seek finds it and deleting it leaves nothing behind (ASan would see that).
    void setRowOnAPostedRow()
    {
        std::unique_ptr<MDArray> a(makeArray());
        MDAKeyAdd(a.get(), "KeyLink", 0);
        MDAKeyAdd(a.get(), "status;recordTime", MDA_KEY_DESC);
        addRow(a.get(), "A", "S", 1, 1);
        // A row without values still has its entries in both keys. Giving it values later must
        // move those entries, just as for the row that was filled from the start.
        MDRData* bare = MDARecPost(a.get(), MDARecNew(a.get()));  // posted without values
        MDRData* full = addRow(a.get(), "C", "S", 3, 3);
        for (MDRData* r : {bare, full}) {
            MDRVar vals[5];
            const QByteArray key = r == bare ? "B" : "D";
            vals[0] = MDRVar::Text(key);
            vals[2] = MDRVar::Time(r == bare ? 2 : 4);
            vals[4] = MDRVar::Int(r == bare ? 2 : 4);
            // The row is neither edited nor posted again. The seek on the next line therefore
            // depends on this call alone to bring the keys up to date.
            QVERIFY(MDRSetRow(r, vals, 5));
            QCOMPARE(MDARecSeekV(a.get(), 1, key.constData(), 0), r);
        }
        // Status is 4 for D, 2 for B and 1 for A, in descending order. "C", the former key of the
        // last row, must be gone.
        QCOMPARE(keysInOrder(a.get(), 2), (QList<QByteArray>{"D", "B", "A"}));
        QVERIFY(!MDARecSeekV(a.get(), 1, "C", 0));
        QCOMPARE(MDARecDel(a.get(), bare), 0);
        QCOMPARE(MDARecDel(a.get(), full), 0);
        QCOMPARE(keysInOrder(a.get(), 1), (QList<QByteArray>{"A"}));
        QCOMPARE(keysInOrder(a.get(), 2), (QList<QByteArray>{"A"}));
    }

    // What the unpacker would refuse is not packed: too many fields, or names
    // that the packed form cuts to the same first 255 bytes.
    void packingRefusesWhatCannotBeUnpacked_data()
    {
        QTest::addColumn<int>("fields");
        QTest::addColumn<bool>("longTwins");
        QTest::newRow("65,535 fields pack") << 65535 << false;
        QTest::newRow("65,536 fields") << 65536 << false;
        QTest::newRow("names alike in 255 bytes") << 2 << true;
    }

    void packingRefusesWhatCannotBeUnpacked()
    {
        QFETCH(int, fields);
        QFETCH(bool, longTwins);
        std::unique_ptr<MDArray> a(MDACreate());
        const QByteArray stem(255, 'n');
        for (int i = 0; i < fields; ++i) {
            // The twin names are 255 times 'n' followed by 0 or 1. They differ in byte 256, so the
            // array takes both as separate fields, but they would be the same after being cut to
            // 255 bytes.
            const QByteArray name = longTwins ? stem + QByteArray::number(i) : "f" + QByteArray::number(i);
            QCOMPARE(MDAFldAdd(a.get(), name.constData(), 4, MDR_INT32), 0);
        }
        MDRData* r = MDARecNew(a.get());
        // The value goes into the last field, so the round trip also shows that the highest field
        // number is kept.
        MDRSetInt32(MDRFldByNum(a.get(), fields - 1), r, 7);
        MDARecPost(a.get(), r);
        const bool fits = fields <= 65535 && !longTwins;
        if (!fits) {
            // Announced twice because the array and the single row are packed separately, and each
            // of the two calls gives its own warning.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be packed"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be packed"));
        }
        const QByteArray packed = KELArrayPack(a.get());
        const QByteArray row = MDRRecPack(r);
        // A refusal shows as an empty result, so callers have to check for that before they store
        // or send the bytes.
        QCOMPARE(packed.isEmpty(), !fits);
        QCOMPARE(row.isEmpty(), !fits);
        if (!fits)
            return;
        std::unique_ptr<MDArray> back(MDACreate());
        QCOMPARE(KELArrayUnPack(back.get(), packed, 1), 0);
        QCOMPARE(MDAFldCount(back.get()), fields);
        QCOMPARE(MDRGetAsInt32(MDRFldByNum(back.get(), fields - 1), MDARec(back.get(), 0, 0)), 7);
    }

    // Bytes taken without a copy still read as a terminated text.
    void takenBytesStayTerminated()
    {
        std::unique_ptr<MDArray> a(makeArray());
        const MDRField* html = MDRFldByName(a.get(), "html");
        MDRData* r = MDARecNew(a.get());
        const char buffer[] = {'a', 'b', 'c', 'X'};  // no NUL after "abc"
        // fromRawData wraps the three bytes without copying them, and the next byte is 'X'. Kept
        // as it is, the text would run on past its end, so the row needs a terminated version of
        // it.
        QVERIFY(MDRTakeBytes(html, r, QByteArray::fromRawData(buffer, 3)));
        QCOMPARE(MDRGetTextLen(html, r), 3);
        QCOMPARE(std::strlen(MDRGetTextPtr(html, r)), size_t(3));
        QByteArray owned("owned");
        const char* at = owned.constData();
        // The buffer is moved in, so the row can take it over. The unchanged address shows that
        // nothing was copied.
        QVERIFY(MDRTakeBytes(html, r, std::move(owned)));
        QCOMPARE(MDRGetTextPtr(html, r), at);  // an owned buffer is still kept as it is
        MDARecPost(a.get(), r);
    }

    void rowRebuiltFromPackedForm()
    {
        std::unique_ptr<MDArray> a(makeArray());
        MDRData* r = addRow(a.get(), "A", "S", 3, 2);
        MDRSetUser(MDRFldByName(a.get(), "status"), r, 1);
        MDRSetFlags(r, MDR_FLAG_UPDATE);
        const QByteArray packed = MDRRecPack(r);

        MDRType type;
        MDRData rec;
        MDRTypInit(&type);
        MDRRecInit(&rec);
        QVERIFY(MDRRecSet(&rec, packed.constData(), packed.size()));
        // Builds a type of its own from the fields of the unpacked record and gives it a name. The
        // loop below uses it to go through the fields without the original array.
        QVERIFY(MDRTypGen(&type, &rec, "NCI"));
        QCOMPARE(type.name, QByteArray("NCI"));
        QCOMPARE(type.FldCount(), MDAFldCount(a.get()));
        QCOMPARE(MDRGetFlags(&rec), int(MDR_FLAG_UPDATE));

        // Copying the marked fields into a local row of another array matches fields by name.
        std::unique_ptr<MDArray> local(MDACreate());
        // The fields come in another order here, and "keylink" is spelt differently, so matching
        // by position would write status into the wrong field.
        MDAFldAdd(local.get(), "status", 0, MDR_INT32);
        MDAFldAdd(local.get(), "keylink", 32, MDR_TEXT);
        MDRData* target = MDARecNew(local.get());
        MDRSetInt32(MDRFldByName(local.get(), "status"), target, 0);
        int copied = 0;
        for (int i = 0; i < type.FldCount(); ++i) {
            const MDRField* f = MDRFldByNum(&type, i);
            if (!MDRIsUser(f, &rec))
                continue;
            MDRVar v;
            QVERIFY(MDRGetVal(f, &rec, &v));
            // The field f belongs to the unpacked type while the row belongs to the local array.
            // The setter has to find the local field of the same name, or the 2 would not reach
            // status.
            QVERIFY(MDRSetVal(f, target, &v));
            ++copied;
        }
        // Status was the one field marked before packing, so the unmarked KeyLink is not carried
        // over.
        QCOMPARE(copied, 1);
        QCOMPARE(MDRGetAsInt32(MDRFldByName(local.get(), "status"), target), 2);
        MDARecPost(local.get(), target);
        MDRTypFree(&type);
        QCOMPARE(type.FldCount(), 0);
        // Once the type has been freed, the record has no field to hand out either, so its values
        // must be read before MDRTypFree.
        QVERIFY(!MDRFldByNum(&rec, 0));

        MDRData bad;
        QVERIFY(!MDRRecSet(&bad, packed.constData(), packed.size() - 1));
        QVERIFY(!MDRRecSet(&bad, "junk", 4));
        QVERIFY(!MDRRecSet(&bad, packed.constData(), -1));  // no length: the header is not trusted
    }

    void clearKeepsFieldsAndKeys()
    {
        std::unique_ptr<MDArray> a(makeArray());
        MDAKeyAdd(a.get(), "recordTime", 0);
        addRow(a.get(), "A", "S", 1, 0);
        QCOMPARE(MDAClearRec(a.get()), 0);
        QCOMPARE(MDARecCount(a.get()), 0);
        // Clearing the rows leaves both keys in place, and the row added next is sorted by key 1
        // without further setup. MDAClearAll below also drops the fields and the added key,
        // leaving key 0.
        QCOMPARE(MDAKeyCount(a.get()), 2);
        addRow(a.get(), "B", "S", 1, 0);
        QCOMPARE(keysInOrder(a.get(), 1), (QList<QByteArray>{"B"}));
        QCOMPARE(MDAClearAll(a.get()), 0);
        QCOMPARE(MDAFldCount(a.get()), 0);
        QCOMPARE(MDAKeyCount(a.get()), 1);
    }

    void hostMessageRecord()
    {
        MDRType t;
        t.AddFld("code", 0, MDR_INT32);
        t.AddFld("table", 0, MDR_MEMO);
        // The parameter object serves as a row itself: it is passed both where a field is looked
        // up and where a value is written. No array owns it, so MDARecArr gives null.
        KELCliParam p(10, t);
        QCOMPARE(p.TypeId(), 10);
        QCOMPARE(p.Type(), &p.RecType());
        QVERIFY(MDRSetInt32(MDRFldByNum(&p, 0), &p, 602));
        QCOMPARE(MDRGetAsInt32(MDRFldByNum(&p, 0), &p), 602);
        QVERIFY(MDRIsNull(MDRFldByNum(&p, 1), &p));
        QVERIFY(!MDARecArr(&p));
    }

    void nullArgumentsAreSafe()
    {
        QVERIFY(!MDARec(nullptr, 0, 0));
        QVERIFY(!MDARecSeekV(nullptr, 0, "x", 0));
        // The cast picks the overload for arrays; a bare nullptr would fit the one for rows as
        // well and not compile.
        QVERIFY(!MDRFldByName(static_cast<MDArray*>(nullptr), "x"));
        QCOMPARE(MDARecCount(nullptr), 0);
        QVERIFY(!MDARecPost(nullptr, nullptr));
        QVERIFY(!MDRGetVal(nullptr, nullptr, nullptr));
        QCOMPARE(QByteArray(MDRGetTextPtr(nullptr, nullptr)), QByteArray());
        QCOMPARE(KELArrayUnPack(nullptr, "x", 1, 1), -1);
    }

    void guidsAndTime()
    {
        const QByteArray g = GenGuid32();
        QCOMPARE(g.size(), 32);
        QVERIFY(QRegularExpression("^[0-9A-F]{32}$").match(QString::fromLatin1(g)).hasMatch());
        QVERIFY(GenGuid32() != g);

        const QDateTime dt(QDate(2026, 12, 26), QTime(10, 0), Qt::UTC);
        const double t = DateTime_To_KelTime(dt);
        // Times are seconds since the start of 1970 in UTC, held in a double. With an offset of 3
        // * 3600 seconds, 10:00 UTC becomes 13:00.
        QCOMPARE(t, 1798279200.0);
        QCOMPARE(KelTime_to_DateTime(t, -1).toUTC(), dt);
        QCOMPARE(KelTime_to_DateTime(t, 3 * 3600).time(), QTime(13, 0));
        // Zero stands for "no time" in both directions: it gives an invalid QDateTime, and an
        // invalid QDateTime gives zero.
        QVERIFY(!KelTime_to_DateTime(0).isValid());
        QCOMPARE(DateTime_To_KelTime(QDateTime()), 0.0);
        SetKelClock(t);
        QCOMPARE(GetKelTime(), t);
        // Setting the clock to 0 ends the fixed time, so later calls get the running clock again.
        // The check after it expects a time later than 365 days before t, so the machine's clock
        // must be past 26 December 2025.
        SetKelClock(0);
        QVERIFY(GetKelTime() > t - 86400 * 365);
    }

    void calcVariants()
    {
        CVar arg, res;
        CVarInit(&arg, 1);
        CVarInit(&res, 1);
        CVarSetArr(&arg, 1);
        CVarSetStr(CVarArrItem(&arg, 0), "DEP", 3);
        QCOMPARE(CVarArrCount(&arg), 1);
        // The list has one item, so index 1 is the first one out of range and gives null.
        QVERIFY(!CVarArrItem(&arg, 1));
        CVar back;
        QVERIFY(CVarUnpack(&back, CVarPack(&arg)));
        QCOMPARE(back.type, int(CVAR_LIST));
        QCOMPARE(CVarArrItem(&back, 0)->str, QByteArray("DEP"));
        // Five bytes cannot hold what a valid list would need, so unpacking must report failure.
        QVERIFY(!CVarUnpack(&back, QByteArray("\x14\xff\xff\xff\x7f", 5)));
        CVarSetDouble(&res, 2.5);
        QCOMPARE(res.type, int(CVAR_DOUBLE));
    }
};

// Runs the slots without creating an application object, so tests added here cannot rely on an
// event loop. The generated file included after it is needed because the class with Q_OBJECT is
// declared in a source file and not in a header.
QTEST_APPLESS_MAIN(TestKel)
#include "test_kel.moc"
