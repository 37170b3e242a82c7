/*
 * Builds the converter window, loads seven tables at start, runs one conversion on those in-memory
 * copies and sends the changed rows to the server. ModuleStart has to come first: it checks the
 * rights, swaps the empty arrays for loaded ones and refuses a set that looks converted before.
 * convert then edits the rows in tables_ and gathers warnings, errors and overlong values; the
 * enabled state of the save button carries its verdict to sendToServer and ModDataEditCancel.
 * sendToServer copies the flagged rows and writes parameters first, templates second, each in a
 * block that checks the server again before writing.
 */
#include "COrvConverter.h"

#include "ConverterRows.h"
#include "LoaderIndicator.h"

#include <OrvCliSes.h>
#include <ParametersBase.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMap>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextCodec>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include <memory>

using namespace converter;

namespace {

// The old tables are read with the categories whose parent exists (or that have
// none) and the templates with a text in those categories; the statements are
// kept as the previous generation's tools sent them.
const char kOldCategoriesSql[] =
    "SELECT *                         FROM OperLogCategories           "
    "WHERE ParentKey IS NULL                OR ParentKey "
    "IN                  (                                    SELECT "
    "KeyLink                   FROM OperLogCategories       "
    ")                          ";
// Only NULL texts are filtered here; an empty text_ still loads, which is why alreadyConvertedBy
// tests for it again. Both statements look at a category's direct parent alone, so a child of an
// orphaned category is loaded although no root leads to it.
const char kOldTemplatesSql[] =
    "SELECT * FROM OperLogTemplates WHERE text_ IS NOT NULL           AND "
    "CategoryKey           IN           (                         SELECT "
    "KeyLink                         FROM "
    "OperLogCategories                         WHERE ParentKey IS "
    "NULL                                   OR ParentKey "
    "IN                                   "
    "(                                           SELECT "
    "KeyLink                                           FROM "
    "OperLogCategories                                   )           ) ";

// Indexed by COrvConverter::Table, so the order must follow that enum. The names go into the
// SELECT statements and, through CModelTable::name, into SqlUpdate.
const char* const kTableNames[COrvConverter::TableCount] = {
    "OperLogCategories", "OperLogTemplates",        "OperLogTemplateParams", "LogbookCatsTemplate",
    "LogbookTemplates",  "TemplateParamCategories", "TemplateParams",
};

// ModuleStart requires each of these; a single missing one leaves the conversion disabled.
const char* const kRights[] = {"ADMINISTRATOR", "SQL_EXEC", "SQL_REQUEST", "TBL_REQUEST", "TBL_UPDATE"};

// Share of old names found among the new ones, in whole per cent, over the
// named old rows a run converts; -1 when there are none. A row without a name
// proves nothing either way.
template <class Converts>
int foundShare(const MDArray* old, const QSet<QByteArray>& names, Converts converts)
{
    int total = 0;
    int hits = 0;
    for (int i = 0, n = MDARecCount(old); i < n; ++i) {
        const MDRData* row = MDARec(old, 0, i);
        const QByteArray name = bytesOf(row, "name_");
        // A skipped row touches neither counter. With 10 old rows, 2 of them unnamed and the other
        // 8 found, the share is 100, not 80.
        if (name.isEmpty() || !converts(row))
            continue;
        ++total;
        if (names.contains(name))
            ++hits;
    }
    // Integer division rounds down, which matters at the 90 limit: 17 of 19 gives 1700 / 19 = 89
    // and fails it, 18 of 20 gives exactly 90 and meets it.
    return total == 0 ? -1 : hits * 100 / total;
}

// Rows of the server: a row this window added and has not saved does not count.
bool onServer(const MDRData* row) { return !(MDRGetFlags(row) & MDR_FLAG_INSERT); }

// Duplicate names collapse into one entry. A nameless row may put an empty string into the set,
// which does no harm because foundShare never looks an empty name up.
QSet<QByteArray> namesOf(const MDArray* array)
{
    QSet<QByteArray> names;
    for (int i = 0, n = MDARecCount(array); i < n; ++i) {
        const MDRData* row = MDARec(array, 0, i);
        if (onServer(row))
            names.insert(bytesOf(row, "nameLoc"));
    }
    return names;
}

}  // namespace

// ---------------------------------------------------------------- form

void Ui_COrvConverter::setupUi(QMainWindow* window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("COrvConverter"));
    window->resize(1363, 846);
    window->setContextMenuPolicy(Qt::NoContextMenu);
    window->setStyleSheet(QString());
    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    verticalLayout = new QVBoxLayout(centralwidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    splitter = new QSplitter(centralwidget);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setOrientation(Qt::Horizontal);
    // A splitter takes widgets, not layouts, so the left column needs this plain widget to carry
    // its layout.
    layoutWidget = new QWidget(splitter);
    layoutWidget->setObjectName(QStringLiteral("layoutWidget"));
    leftLayout = new QVBoxLayout(layoutWidget);
    leftLayout->setObjectName(QStringLiteral("leftLayout"));
    leftLayout->setContentsMargins(0, 0, 0, 0);
    convertButton = new QPushButton(layoutWidget);
    convertButton->setObjectName(QStringLiteral("convertButton"));
    leftLayout->addWidget(convertButton);
    convertParamsCheck = new QCheckBox(layoutWidget);
    convertParamsCheck->setObjectName(QStringLiteral("convertParamsCheck"));
    leftLayout->addWidget(convertParamsCheck);
    convertTemplatesCheck = new QCheckBox(layoutWidget);
    convertTemplatesCheck->setObjectName(QStringLiteral("convertTemplatesCheck"));
    leftLayout->addWidget(convertTemplatesCheck);
    saveButton = new QPushButton(layoutWidget);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    leftLayout->addWidget(saveButton);
    infoEdit = new QTextEdit(layoutWidget);
    infoEdit->setObjectName(QStringLiteral("infoEdit"));
    infoEdit->setAcceptRichText(true);
    leftLayout->addWidget(infoEdit);
    splitter->addWidget(layoutWidget);
    htmlEdit = new QTextEdit(splitter);
    htmlEdit->setObjectName(QStringLiteral("htmlEdit"));
    htmlEdit->setReadOnly(true);
    splitter->addWidget(htmlEdit);
    verticalLayout->addWidget(splitter);
    window->setCentralWidget(centralwidget);
    retranslateUi(window);
}

void Ui_COrvConverter::retranslateUi(QMainWindow* window)
{
    // The same context that tr() uses inside COrvConverter, so the form's texts and the messages
    // share one translation context.
    const char* context = "COrvConverter";
    window->setWindowTitle(QCoreApplication::translate(context, "EventsWindow"));
    convertButton->setText(QCoreApplication::translate(context, "Конверировать"));
    convertParamsCheck->setText(QCoreApplication::translate(context, "Конвертировать параметры"));
    convertTemplatesCheck->setText(QCoreApplication::translate(context, "Конвертировать шаблоны"));
    saveButton->setText(QCoreApplication::translate(context, "Сохранить в БД"));
}

// ---------------------------------------------------------------- life

COrvConverter::COrvConverter(COrvCliApp* app) : COrvCliMod(app), ui(new Ui_COrvConverter)
{
    // Each slot gets an array at once, so the destructor and the record counts have one to work on
    // even when ModuleStart stops before loading.
    for (int t = 0; t < TableCount; ++t)
        tables_[t] = CModelTable(QString::fromLatin1(kTableNames[t]), MDACreate());
    ui->setupUi(this);
    setModuleStyle();
    loader_ = new LoaderIndicator(this);
    loader_->close();
    ui->convertParamsCheck->setChecked(true);
    ui->convertTemplatesCheck->setChecked(true);
    ui->convertButton->setEnabled(true);
    // Stays disabled until convert ends without errors. sendToServer and ModDataEditCancel both
    // read this button as the sign that an unsaved result exists.
    ui->saveButton->setEnabled(false);
    ui->splitter->setStretchFactor(0, 1);
    ui->splitter->setStretchFactor(1, 3);
    connect(ui->saveButton, &QPushButton::clicked, this, [this] { sendToServer(); });
    connect(ui->convertButton, &QPushButton::clicked, this, [this] { convert(); }, Qt::DirectConnection);
}

COrvConverter::~COrvConverter()
{
    for (CModelTable& t : tables_)
        MDADestroy(t.array);
    // Frees just the struct of pointers; the widgets it points to belong to the window through
    // Qt's parent chain.
    delete ui;
}

void COrvConverter::ModuleStop() {}

int COrvConverter::MessageOn() { return MessageGet(); }

// The converter does not follow change notifications.
int COrvConverter::MessageData(KELCliParam*) { return 1; }

void COrvConverter::AppIdleEvent() {}

// The host's save takes the same path as the button, including the check there, so it does nothing
// when no finished conversion is waiting.
void COrvConverter::ModDataEditPost() { sendToServer(); }

void COrvConverter::ModDataEditCancel()
{
    if (!ui->saveButton->isEnabled())
        return;
    // Cancelling drops the offer to save but not the converted rows in tables_. converted_ stays
    // set too, so this window cannot convert a second time.
    ui->saveButton->setEnabled(false);
    SetIsEdit(false);
    addWarningInfo(tr("Сохранение отменено, результат конвертации не записан."));
}

void COrvConverter::setModuleName(const QString& name)
{
    m_modName = name;
    SetModTitle(name, QString());
}

QString COrvConverter::decode(const QByteArray& bytes) const
{
    // Without a codec both directions fall back to UTF-8, so decode and encode have to change
    // together.
    QTextCodec* codec = Codec();
    return codec ? codec->toUnicode(bytes) : QString::fromUtf8(bytes);
}

QByteArray COrvConverter::encode(const QString& text) const
{
    QTextCodec* codec = Codec();
    return codec ? codec->fromUnicode(text) : text.toUtf8();
}

void COrvConverter::writeText(Table table, MDRData* row, const char* field, const QByteArray& value, bool null)
{
    // A field the row does not have is passed over silently: nothing is written and nothing is
    // reported.
    const MDRField* f = MDRFldByName(row, field);
    if (!f)
        return;
    if (null) {
        MDRSetNull(f, row);
    } else {
        // The server refuses a value wider than its field: say so now, not after a green report.
        if (f->type == MDR_TEXT && f->width > 0 && value.size() > f->width)
            tooLong_ << tr("%1.%2 (%3 байт, допустимо %4): %5")
                            .arg(tables_[table].name, QString::fromLatin1(field))
                            .arg(value.size())
                            .arg(f->width)
                            .arg(decode(value));
        // An overlong value is still written to the row. The save is held back by the entry in
        // tooLong_, which convert counts as an error. The width is compared in encoded bytes, so
        // Cyrillic text in UTF-8 uses two bytes a letter and 20 letters do not fit a field of 30.
        MDRSetText(f, row, value);
    }
    // NULL is marked in the same way as a text, so clearing a field also counts as a change made
    // here.
    MDRSetUser(f, row, 1);
}

// ---------------------------------------------------------------- start

bool COrvConverter::ModuleStart()
{
    setModuleName(tr("Конвертер шаблонов и параметров ОЖ"));

    QMap<QString, bool> rights;
    COrvCliSes* session = Ses();
    // With no session each right counts as missing, so the module ends up disabled instead of
    // calling through a null pointer.
    for (const char* right : kRights)
        rights.insert(QString::fromLatin1(right), session && session->OperationRights(QString::fromLatin1(right)));
    bool granted = true;
    // Runs to the end rather than stopping at the first gap, so the user sees the full list of
    // missing rights at once. QMap yields them in alphabetical order.
    for (auto it = rights.cbegin(); it != rights.cend(); ++it) {
        if (!it.value()) {
            addErrorInfo(tr("Нет прав: %1").arg(it.key()));
            granted = false;
        }
    }
    if (!granted) {
        disableControls();
        // Returns true here and on the other early exits: the window opens and shows why
        // converting is unavailable.
        return true;
    }

    // Converting on top of a table that did not load would convert twice.
    if (!uploadSqlTables()) {
        disableControls();
        return true;
    }

    if (isAlreadyConverted()) {
        disableControls();
        reportAlreadyConverted();
        return true;
    }

    // Has to follow the load, which replaces the arrays these rows are added to, and the converted
    // check, after which a refused set gains no new rows.
    createBaseParameters();
    // Keeps the convert button available while at least one part is ticked. After a run it must
    // not bring the button back, hence the test of converted_.
    auto follow = [this] {
        if (converted_)
            return;
        ui->convertButton->setEnabled(ui->convertParamsCheck->isChecked() || ui->convertTemplatesCheck->isChecked());
    };
    connect(ui->convertParamsCheck, &QCheckBox::clicked, this, follow);
    connect(ui->convertTemplatesCheck, &QCheckBox::clicked, this, follow);
    return true;
}

void COrvConverter::disableControls()
{
    // Leaves the save button alone, because convert calls this right after it may have enabled
    // saving.
    ui->convertButton->setEnabled(false);
    ui->convertParamsCheck->setEnabled(false);
    ui->convertTemplatesCheck->setEnabled(false);
}

// Works in three passes: request the tables, rebuild their keys, report. A failure is noted in the
// table's result and the loop goes on, so the report names every table that did not load, not just
// the first.
bool COrvConverter::uploadSqlTables()
{
    COrvCliSes* session = Ses();
    const Table order[] = {OperLogCategories, OperLogTemplates,    OperLogTemplateParams, TemplateParamCategories,
                           TemplateParams,    LogbookCatsTemplate, LogbookTemplates};
    for (Table t : order) {
        QByteArray sql;
        if (t == OperLogCategories)
            sql = kOldCategoriesSql;
        else if (t == OperLogTemplates)
            sql = kOldTemplatesSql;
        else
            sql = QByteArray("SELECT * FROM ") + kTableNames[t] + ";";
        CModelTable& table = tables_[t];
        MDArray* array = session ? session->SqlRequest(sql) : nullptr;
        if (array) {
            // The old array is destroyed only once its replacement has arrived; after a failed
            // request the table keeps the array it had.
            MDADestroy(table.array);
            table.array = array;
            table.result = 0;
        } else {
            // A nonzero result is all the later passes look at: the key pass skips the table and
            // the report pass lists it as not loaded.
            table.result = -3;
            qWarning().noquote() << "bool COrvConverter::uploadSqlTables()"
                                 << QStringLiteral("error SQL query execution [%1]").arg(QString::fromUtf8(sql));
        }
    }

    for (CModelTable& table : tables_) {
        if (table.result != 0)
            continue;
        MDAUnpackForWrite(table.array);
        // Adds KeyLink and then deletes from the front until one key is left, so KeyLink becomes
        // key 0. Seeks by key value, such as the one in convertedMeanwhile, depend on that
        // position.
        int result = MDAKeyAdd(table.array, "KeyLink", 0);
        while (result >= 0 && MDAKeyCount(table.array) > 1)
            result = MDAKeyDel(table.array, 0);
        // The secondary key comes after the clean-up loop, which would otherwise remove keys again
        // until one remained. It therefore sits at position 1, behind KeyLink.
        if (result >= 0 && (&table == &tables_[LogbookCatsTemplate] || &table == &tables_[LogbookTemplates]))
            result = MDAKeyAdd(table.array, "nameLoc", 0);
        if (result >= 0 && &table == &tables_[OperLogTemplateParams])
            result = MDAKeyAdd(table.array, "nameLat", 0);
        // MDAKeyAdd may return a positive value on success, so it is folded to 0, the one value
        // the report below accepts as loaded.
        table.result = result < 0 ? result : 0;
    }

    bool loaded = true;
    for (Table t : order) {
        const CModelTable& table = tables_[t];
        if (table.result == 0) {
            addGoodMessage(tr("Загружено: %1 - %2 записей").arg(table.name).arg(MDARecCount(table.array)));
        } else {
            addErrorInfo(tr("Не удалось загрузить: %1").arg(table.name));
            loaded = false;
        }
    }
    return loaded;
}

bool COrvConverter::isAlreadyConverted()
{
    return alreadyConvertedBy(tables_[TemplateParamCategories].array, tables_[LogbookCatsTemplate].array,
                              tables_[LogbookTemplates].array);
}

bool COrvConverter::alreadyConvertedBy(const MDArray* paramCategories, const MDArray* categories,
                                       const MDArray* templates, bool byCategory) const
{
    // The first save writes the converter's own parameter category: whatever
    // was deleted or renamed since, the set was converted once.
    for (int i = 0, n = byCategory ? MDARecCount(paramCategories) : 0; i < n; ++i) {
        // When byCategory is false the count above is 0, so paramCategories is never read and may
        // be null, as convertedMeanwhile passes it.
        const MDRData* row = MDARec(paramCategories, 0, i);
        if (onServer(row) && bytesOf(row, "KeyLink") == kConverterCategoryKey)
            return true;
    }
    // Without old rows there is nothing to judge by: an empty table has no share.
    // Rows a run never converts (templates without a text, categories outside
    // every root) are never found either, and would let a saved set convert twice.
    const QSet<QByteArray> converted = convertibleCategories();
    const int categoryShare =
        foundShare(tables_[OperLogCategories].array, namesOf(categories),
                   [&converted](const MDRData* row) { return converted.contains(bytesOf(row, "KeyLink")); });
    const int templateShare =
        foundShare(tables_[OperLogTemplates].array, namesOf(templates), [&converted](const MDRData* row) {
            return !bytesOf(row, "text_").isEmpty() && converted.contains(bytesOf(row, "CategoryKey"));
        });
    // Both shares are -1 when there is no named convertible old row. That means no evidence, not a
    // full match, so converting stays allowed.
    if (categoryShare < 0 && templateShare < 0)
        return false;
    // A share of -1 leaves the decision to the other one. Categories -1 with templates 92 count as
    // converted; categories 95 with templates 80 do not, since each known share has to reach 90.
    return (categoryShare < 0 || categoryShare >= 90) && (templateShare < 0 || templateShare >= 90);
}

void COrvConverter::createBaseParameters()
{
    // The rows it adds carry the insert flag and are saved with the converted parameters.
    ParametersBase base(this);
    base.createBaseParameters(&tables_[TemplateParamCategories], &tables_[TemplateParams], true);
}

// ---------------------------------------------------------------- report

void COrvConverter::addLine(const QString& text, const QTextCharFormat& format)
{
    // As QTextEdit::append, but always plain: a line such as "<ghost>" is a name, not markup.
    QTextDocument* document = ui->infoEdit->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // The first line goes into the block an empty document already has; a new block there would
    // leave a blank line on top.
    if (!document->isEmpty())
        cursor.insertBlock();
    // Line feeds break lines inside the one paragraph.
    QString lines = text;
    // insertText would turn a line feed into a new paragraph. The separator keeps a joined list,
    // such as the errors, in one block.
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    cursor.insertText(lines, format);
    // Keep the newest line in sight, as append does.
    QScrollBar* bar = ui->infoEdit->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void COrvConverter::addPlainLine(const QString& text) { addLine(text, QTextCharFormat()); }

void COrvConverter::addColoredLine(const QString& text, Qt::GlobalColor color)
{
    QTextCharFormat format;
    format.setForeground(QColor(color));
    addLine(text, format);
}

void COrvConverter::addGoodMessage(const QString& text) { addColoredLine(text, Qt::darkGreen); }

void COrvConverter::addErrorInfo(const QString& text) { addColoredLine(text, Qt::darkRed); }

void COrvConverter::addWarningInfo(const QString& text) { addColoredLine(text, Qt::darkMagenta); }

// ---------------------------------------------------------------- run

void COrvConverter::convert()
{
    if (converted_)
        return;
    // Set before the work starts, so a repeated call returns above and cannot add the same rows
    // twice.
    converted_ = true;
    loader_->show(QString());
    addPlainLine(QString());

    // Parameters are converted before templates because the templates refer to them.
    if (ui->convertParamsCheck->isChecked()) {
        loader_->setText(tr("Конвертация параметров"));
        addPlainLine(tr("Конвертация параметров"));
        processParameters();
    }
    // The converter's parameter category goes with every save: it marks the set as converted.
    createParamCategory();
    if (ui->convertTemplatesCheck->isChecked()) {
        loader_->setText(tr("Конвертация шаблонов"));
        addPlainLine(tr("Конвертация шаблонов"));
        // Builds the lookups by parent, category and parameter name that the three passes below
        // read, so it has to run before the first of them.
        prepareTemplateStep();
        processPublicTempaltes();
        processOrgTypesTempaltes();
        processDepartmentsTempaltes();
    }
    addPlainLine(QString());

    // Duplicates go before anything is counted, so a tag that fails in ten templates is one error
    // both in this heading and in the totals below.
    errors_.removeDuplicates();
    if (!errors_.isEmpty()) {
        addErrorInfo(QString());
        addErrorInfo(tr("Не удалось преобразовать параметры (%1шт.):").arg(errors_.size()));
        addErrorInfo(errors_.join(QLatin1Char('\n')));
    }
    warnings_.removeDuplicates();
    if (!warnings_.isEmpty()) {
        addWarningInfo(QString());
        addWarningInfo(tr("Обнаружены несуществующие параметры (%1шт.):").arg(warnings_.size()));
        addWarningInfo(warnings_.join(QLatin1Char('\n')));
    }
    tooLong_.removeDuplicates();
    if (!tooLong_.isEmpty()) {
        addErrorInfo(QString());
        addErrorInfo(tr("Значения длиннее своих полей (%1шт.):").arg(tooLong_.size()));
        addErrorInfo(tooLong_.join(QLatin1Char('\n')));
    }

    addGoodMessage(tr("Обработано %1 из %2 шаблонов")
                       .arg(processedTemplates_)
                       .arg(MDARecCount(tables_[OperLogTemplates].array)));
    const int warnings = warnings_.size();
    // Overlong values weigh as much as failed parameters: with 0 entries in errors_ and 1 in
    // tooLong_ the run ends in red and saving stays disabled. Warnings change the colour but do
    // not stop the save.
    const int errors = errors_.size() + tooLong_.size();
    const QString warningsLine = tr("Предупреждений: %1").arg(warnings);
    warnings == 0 ? addGoodMessage(warningsLine) : addWarningInfo(warningsLine);
    const QString errorsLine = tr("Ошибок: %1").arg(errors);
    errors == 0 ? addGoodMessage(errorsLine) : addErrorInfo(errorsLine);

    addPlainLine(QString());
    const QString done = tr("Конвертация закончена");
    if (errors > 0) {
        addErrorInfo(done);
    } else {
        warnings == 0 ? addGoodMessage(done) : addWarningInfo(done);
        // The one place where saving becomes possible. SetIsEdit goes with it so that the host's
        // Save and Cancel apply to the result.
        ui->saveButton->setEnabled(true);
        SetIsEdit(true);
    }

    loader_->close();
    disableControls();
}

// ---------------------------------------------------------------- save

void COrvConverter::copyEdited(CModelTable* table, CModelTable* request)
{
    // The fields alone, not the keys: the server applies a request in its key-0
    // order, and this one must keep the order given below.
    MDAClearAll(request->array);
    request->result = 0;
    const MDRType& type = table->array->Type();
    // Fields are added in the table's own order, because the copy loop below pairs source and
    // target by field number. The loop ends at the first failure.
    for (int f = 0; f < type.FldCount() && request->result >= 0; ++f)
        request->result =
            MDAFldAdd(request->array, type.Fld(f)->name.constData(), type.Fld(f)->width, type.Fld(f)->type);
    QVector<MDRData*> rows;
    const int n = MDARecCount(table->array);
    for (int i = 0; i < n; ++i) {
        MDRData* row = MDARec(table->array, 0, i);
        // Untouched rows are left out, so a table without changes gives an empty request, which
        // sendBlock does not send.
        if (MDRGetFlags(row) & (MDR_FLAG_INSERT | MDR_FLAG_UPDATE))
            rows << row;
    }
    // New categories go parents first, so whoever follows the notifications
    // finds each category's parent already there.
    if (table == &tables_[LogbookCatsTemplate]) {
        // A key missing from newCategoryDepth_ counts as depth 0 and goes with the top categories.
        // Depths 2, 0, 1, 0 are sent as 0, 0, 1, 2, and the stable sort keeps the two zeros in
        // their earlier order.
        std::stable_sort(rows.begin(), rows.end(), [this](MDRData* a, MDRData* b) {
            return newCategoryDepth_.value(bytesOf(a, "KeyLink")) <
                   newCategoryDepth_.value(bytesOf(b, "KeyLink"));
        });
    }
    const int fields = MDAFldCount(table->array);
    for (MDRData* row : qAsConst(rows)) {
        MDRData* copy = MDARecNew(request->array);
        // The flags carry over whether the row is an insert or an update.
        MDRSetFlags(copy, MDRGetFlags(row));
        for (int f = 0; f < fields; ++f) {
            MDRVar value;
            const MDRField* from = MDRFldByNum(row, f);
            const MDRField* to = MDRFldByNum(copy, f);
            if (MDRGetVal(from, row, &value))
                MDRSetVal(to, copy, &value);
            // Marked even if MDRGetVal gave no value, so the field is part of the request either
            // way.
            MDRSetUser(to, copy, 1);
        }
        MDARecPost(request->array, copy);
    }
}

COrvConverter::SaveCheck COrvConverter::convertedMeanwhile(bool byOwnCategory)
{
    COrvCliSes* session = Ses();
    // A failed read is kept apart from a found conversion: both stop the writing, but Unread ends
    // in the ordinary failure message and Converted in the notice of an earlier conversion.
    if (!session)
        return SaveCheck::Unread;
    using Array = std::unique_ptr<MDArray, void (*)(MDArray*)>;
    const MDRData* own = MDARecSeekV(tables_[TemplateParamCategories].array, 0, kConverterCategoryKey, 0);
    // The key is looked up on the server only while this window's own category is still a pending
    // insert. A row there with the same key must then come from another converter.
    if (byOwnCategory && own && (MDRGetFlags(own) & MDR_FLAG_INSERT)) {
        Array found(session->SqlRequest(QByteArray("SELECT KeyLink FROM TemplateParamCategories WHERE KeyLink = ?"),
                                        {QString::fromLatin1(kConverterCategoryKey)}),
                    MDADestroy);
        if (!found)
            return SaveCheck::Unread;
        if (MDARecCount(found.get()) > 0)
            return SaveCheck::Converted;
    }
    // The start's rule on what the server holds now, not on this window's copy.
    Array categories(session->SqlRequest(QByteArray("SELECT KeyLink, nameLoc FROM LogbookCatsTemplate")), MDADestroy);
    Array templates(session->SqlRequest(QByteArray("SELECT KeyLink, nameLoc FROM LogbookTemplates")), MDADestroy);
    if (!categories || !templates)
        return SaveCheck::Unread;
    // The old rows still come from tables_ as loaded at start; just the new names are fresh. The
    // unique_ptr holders free the query results on each way out.
    return alreadyConvertedBy(nullptr, categories.get(), templates.get(), false) ? SaveCheck::Converted
                                                                                 : SaveCheck::Free;
}

// Sends two tables in one block and returns true when there was nothing to send. The outcome is
// reported here, except for a conversion found elsewhere, which is left to the caller through
// savedElsewhere_.
bool COrvConverter::sendBlock(Table first, Table second, const QString& done, const QString& failed, bool* sent,
                              bool byOwnCategory)
{
    COrvCliSes* session = Ses();
    CModelTable a(tables_[first].name, MDACreate());
    CModelTable b(tables_[second].name, MDACreate());
    copyEdited(&tables_[first], &a);
    copyEdited(&tables_[second], &b);
    *sent = MDARecCount(a.array) > 0 || MDARecCount(b.array) > 0;
    // Stays false if there are rows but no session, or if BlockBeg fails, so both cases end in the
    // failure message.
    bool ok = !*sent;
    if (*sent && session && session->BlockBeg()) {
        // Nothing of this window's conversion goes on top of another's.
        const SaveCheck check = convertedMeanwhile(byOwnCategory);
        if (check == SaveCheck::Free) {
            if (MDARecCount(a.array) > 0)
                session->SqlUpdate(a.name, a.array, true, nullptr);
            if (MDARecCount(b.array) > 0)
                session->SqlUpdate(b.name, b.array, true, nullptr);
        }
        // BlockEnd stands first in the condition so that an opened block is closed even when the
        // check kept everything from being written.
        ok = session->BlockEnd(true, nullptr) && check == SaveCheck::Free;
        if (check == SaveCheck::Converted) {
            qWarning().noquote() << "void COrvConverter::sendToServer() the templates were converted meanwhile:"
                                 << tables_[first].name << tables_[second].name << "not saved";
            savedElsewhere_ = true;
            // This exit skips the common clean-up at the end, so it has to free both request
            // arrays itself.
            MDADestroy(a.array);
            MDADestroy(b.array);
            return false;
        }
    }
    if (*sent) {
        if (ok)
            addGoodMessage(done);
        else
            addErrorInfo(failed);
    }
    MDADestroy(a.array);
    MDADestroy(b.array);
    return ok;
}

void COrvConverter::sendToServer()
{
    if (!ui->saveButton->isEnabled())
        return;
    // Switched off before sending, so a second click or a host save during or after this one does
    // nothing. It is not switched on again after a failure.
    ui->saveButton->setEnabled(false);
    SetIsEdit(false);
    bool sent = false;
    // A run that changed no parameters also returns true here, so the templates still go out.
    const bool parameters = sendBlock(TemplateParamCategories, TemplateParams, tr("Параметры успешно сохранены"),
                                      tr("COrvCliSes::BlockEnd для параметров завершился с ошибкой"), &sent, true);
    // Templates refer to the parameters; without them they are not written either.
    if (!parameters) {
        // savedElsewhere_ tells the two failures apart: another converter was first, or the
        // parameters could not be written.
        if (savedElsewhere_)
            reportAlreadyConverted();
        else
            addErrorInfo(tr("Шаблоны не сохранены, так как не сохранены параметры"));
        return;
    }
    // This window's own parameter category is on the server now: only the names can tell.
    if (!sendBlock(LogbookCatsTemplate, LogbookTemplates, tr("Шаблоны успешно сохранены"),
                   tr("COrvCliSes::BlockEnd для шаблонов завершился с ошибкой"), &sent, false) &&
        savedElsewhere_)
        reportAlreadyConverted();
}

// Said at start of a database converted before, and by a save that finds
// another converter saved first.
void COrvConverter::reportAlreadyConverted()
{
    QTextCharFormat format;
    format.setFontPointSize(12);
    format.setBackground(QColor(QStringLiteral("#ed5151")));
    format.setFontUnderline(true);
    // The empty first entry sets the notice off from the lines above it; each entry becomes a
    // paragraph of its own.
    for (const QString& line :
         {QString(), tr("Ранее шаблоны уже были сконвертированы."), tr("Повторная конвертация недоступна!")})
        addLine(line, format);
}
