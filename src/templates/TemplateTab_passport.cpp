// The property panes of a template tab: the name of a category; the name,
// shift and execution-time properties, markers, command and text of a template.
// Every change goes at once into the item's pending row.
#include "TemplateTab.h"

#include "TemplatePassport.h"
#include "TemplateRows.h"
#include "TemplatesEditSourceModel.h"
#include "TemplatesProxyModel.h"

#include <CodePage.h>
#include <HtmlParser.h>
#include <OrvCliMod.h>
#include <ParametersBase.h>
#include <TemplateEditor.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTextCodec>
#include <QTreeWidget>

#include <functional>
#include <string>

using namespace TemplatePassport;
using TemplateRows::value;

namespace {

// The values are the top-level positions in templatePropsTree and must match the order of the
// addRow calls. The command has no value of its own because it is a child of SecondMarkRow, which
// keeps HtmlRow at 6.
enum TemplateRow { NameRow, OpenRow, CloseRow, TimeRow, FirstMarkRow, SecondMarkRow, HtmlRow };
// Page indexes of passportStack; they must follow the order of its pages.
enum Page { EmptyPage, CategoryPage, TemplatePage };

// The size is passed on, so a zero byte inside the data does not cut the string short.
std::string bytes(const QByteArray& b) { return std::string(b.constData(), size_t(b.size())); }

// An empty string becomes an empty but non-null array. The difference matters to the writers
// below, which use a null array to say that there is no value.
QByteArray toBytes(const std::string& s) { return s.empty() ? QByteArray("") : QByteArray(s.data(), int(s.size())); }

}  // namespace

// Bytes from the tables are in the module's code page; without a module or codec they are read as
// UTF-8.
QString TemplateTab::decodeText(const QByteArray& text) const
{
    QTextCodec* codec = module_ ? module_->Codec() : nullptr;
    return codec ? codec->toUnicode(text) : QString::fromUtf8(text);
}

// Names of the parameters the template editor is given as its filter: a fixed list plus the name
// of the first parameter in each base equipment row.
QStringList TemplateTab::parameterFilter() const
{
    QStringList names = {"datetime",          "text",          "list",          "signalName",
                         "signalNum",         "baseVoltage",   "organization",  "department",
                         "employee_fio",      "employee_fio_role", "employee_fio_group", "employee_fio_dep_org",
                         "equipmentName",     "equipmentPath", "interval",      "shift_workers",
                         "shift_workers_groups"};
    // A scratch table that ParametersBase fills. Its array is created here and destroyed by hand
    // before returning, so an early return added in between would leak it.
    CModelTable local(QString(), MDACreate());
    ParametersBase base(module_);
    base.createBaseEquipmentsParameter(&local, QByteArray());
    for (int i = 0; local.array && i < MDARecCount(local.array); ++i) {
        const QByteArray html = value(MDARec(local.array, 0, i), "html");
        if (html.isEmpty())
            continue;
        const HtmlParser parser(html);
        // Rows whose html holds no parameter add nothing; asking for parameter 0 is valid only
        // after this count.
        if (parser.countParameters() > 0)
            names << QString::fromStdString(parser.propertyNameValue(0));
    }
    MDADestroy(local.array);
    return names;
}

QWidget* TemplateTab::centerCheckBox(QCheckBox* box) { return TemplatePassport::centerCheckBox(ui->templatePropsTree, box); }

// ---------------------------------------------------------------- building

void TemplateTab::createPassport()
{
    // Both trees are set up before any row is added. Each create method then builds its rows once
    // and connects them; later selections only refill the same editors.
    setupTree(ui->categoryPropsTree, tr("Наименование"));
    setupTree(ui->templatePropsTree, tr("Требует введения времени выполнения"));
    createCategoryPassport();
    createTemplatePassport();
}

// Builds the single row of the category pane. The name's length limit comes from the width of the
// nameLoc field, with 100 handed over as the fallback argument.
void TemplateTab::createCategoryPassport()
{
    QTreeWidget* tree = ui->categoryPropsTree;
    const bool editable = canEditPassport();
    QString label = fieldLocalName(QStringLiteral("LogbookCatsTemplate"), QStringLiteral("nameLoc"));
    QTreeWidgetItem* row = addRow(tree, label.isEmpty() ? tr("Наименование") : label, 30);
    QLineEdit* name = lineEdit(tree, TemplateRows::width(catsTemplate.array, "nameLoc", 100));
    name->setObjectName(QStringLiteral("categoryNameEdit"));
    name->setEnabled(editable);
    setEditor(tree, row, name);
    tree->setColumnWidth(1, tree->columnWidth(1) - 1);
    // Connected last, so nothing done while building the editor reaches categoryNameChanged.
    connect(name, &QLineEdit::textChanged, this, &TemplateTab::categoryNameChanged);
}

// Builds rows, then editors, then connections. Editors are later found again by their position in
// the tree, not through stored pointers, so adding or moving a row means changing the TemplateRow
// enum as well.
void TemplateTab::createTemplatePassport()
{
    QTreeWidget* tree = ui->templatePropsTree;
    const bool editable = canEditPassport();
    QString label = fieldLocalName(QStringLiteral("LogbookTemplates"), QStringLiteral("nameLoc"));
    QTreeWidgetItem* rows[7];
    rows[NameRow] = addRow(tree, label.isEmpty() ? tr("Наименование") : label, 30);
    rows[OpenRow] = addRow(tree, tr("Открытие смены"), 30);
    rows[CloseRow] = addRow(tree, tr("Закрытие смены"), 30);
    rows[TimeRow] = addRow(tree, tr("Требует введения времени выполнения"), 30);
    rows[FirstMarkRow] = addRow(tree, tr("Первый маркер"), 30);
    rows[SecondMarkRow] = addRow(tree, tr("Второй маркер"), 30);
    // Added below the second marker's row, so it can be folded away when no marker is chosen and
    // does not shift the top-level positions.
    QTreeWidgetItem* commandRow = addRow(tree, tr("Команда"), 30, rows[SecondMarkRow]);
    rows[HtmlRow] = addRow(tree, tr("Шаблон"), 400);

    QLineEdit* name = lineEdit(tree, TemplateRows::width(templates.array, "nameLoc", 100));
    name->setObjectName(QStringLiteral("templateNameEdit"));
    QCheckBox* boxes[3];
    const char* boxNames[3] = {"openShiftBox", "closeShiftBox", "timeExecBox"};
    for (int i = 0; i < 3; ++i) {
        boxes[i] = new QCheckBox(tree);
        boxes[i]->setObjectName(QLatin1String(boxNames[i]));
    }
    QComboBox* first = markerCombo(tree);
    first->setObjectName(QStringLiteral("firstMarkCombo"));
    QComboBox* second = markerCombo(tree);
    second->setObjectName(QStringLiteral("secondMarkCombo"));
    QLineEdit* command = lineEdit(tree, 0);
    command->setObjectName(QStringLiteral("commandEdit"));
    // The codec, parameter tables and filter are set before templateChanged is connected, so this
    // set-up cannot write into a row.
    auto* html = new TemplateEditor(tree);
    html->setTextCodec(module_ ? module_->Codec() : nullptr);
    html->setCatsParametersTable(TemplateParamCategories);
    html->setParametersTable(TemplateParams);
    html->setParameterFilter(parameterFilter());

    for (QWidget* w : std::initializer_list<QWidget*>{name, boxes[0], boxes[1], boxes[2], first, second, command, html})
        w->setEnabled(editable);
    setEditor(tree, rows[NameRow], name);
    // Relies on OpenRow, CloseRow and TimeRow being consecutive and in the order of boxes: i = 2
    // gives row 3, which is TimeRow.
    for (int i = 0; i < 3; ++i)
        setEditor(tree, rows[OpenRow + i], TemplatePassport::centerCheckBox(tree, boxes[i]));
    setEditor(tree, rows[FirstMarkRow], first);
    setEditor(tree, rows[SecondMarkRow], second);
    setEditor(tree, commandRow, command);
    setEditor(tree, rows[HtmlRow], html);
    tree->setColumnWidth(1, tree->columnWidth(1) - 1);

    connect(name, &QLineEdit::textChanged, this, &TemplateTab::templateNameChanged);
    // The boxes use clicked, which the user triggers and setChecked does not. The text fields and
    // combos signal on programmatic changes too, so code that fills them must block their signals.
    connect(boxes[0], &QCheckBox::clicked, this, &TemplateTab::templateOpenChanged);
    connect(boxes[1], &QCheckBox::clicked, this, &TemplateTab::templateCloseChanged);
    connect(boxes[2], &QCheckBox::clicked, this, &TemplateTab::templateTimeChanged);
    connect(command, &QLineEdit::textChanged, this, &TemplateTab::templateCommandChanged);
    connect(html, &TemplateEditor::templateChanged, this, &TemplateTab::templateHtmlChanged);
    connect(first, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TemplateTab::templateFirstMarkChanged);
    connect(second, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TemplateTab::templateSecondMarkChanged);
    // Brings the command row into line with the marker combo's starting choice.
    updateTemplateCommand();
}

// ---------------------------------------------------------------- editors

QLineEdit* TemplateTab::categoryNameEditor() const
{
    // The category tree has one top-level row, the name, so position 0 is enough.
    return qobject_cast<QLineEdit*>(editorOf(ui->categoryPropsTree, ui->categoryPropsTree->topLevelItem(0)));
}

// Finds the editor of a row and casts it to the wanted type; a row holding another kind of widget
// gives null rather than a wrong pointer.
template <typename W>
static W* templateEditorAt(QTreeWidget* tree, int row)
{
    return qobject_cast<W*>(editorOf(tree, tree->topLevelItem(row)));
}

QLineEdit* TemplateTab::templateNameEditor() const { return templateEditorAt<QLineEdit>(ui->templatePropsTree, NameRow); }
QCheckBox* TemplateTab::templateOpenEditor() const { return templateEditorAt<QCheckBox>(ui->templatePropsTree, OpenRow); }
QCheckBox* TemplateTab::templateCloseEditor() const { return templateEditorAt<QCheckBox>(ui->templatePropsTree, CloseRow); }
QCheckBox* TemplateTab::templateTimeEditor() const { return templateEditorAt<QCheckBox>(ui->templatePropsTree, TimeRow); }
QComboBox* TemplateTab::templateFirstMarkEditor() const
{
    return templateEditorAt<QComboBox>(ui->templatePropsTree, FirstMarkRow);
}
QComboBox* TemplateTab::templateSecondMarkEditor() const
{
    return templateEditorAt<QComboBox>(ui->templatePropsTree, SecondMarkRow);
}
TemplateEditor* TemplateTab::templateHtmlEditor() const
{
    return templateEditorAt<TemplateEditor>(ui->templatePropsTree, HtmlRow);
}

QLineEdit* TemplateTab::templateCommandEditor() const
{
    // The command is reached through its parent row, as the first child of the second marker.
    QTreeWidgetItem* second = ui->templatePropsTree->topLevelItem(SecondMarkRow);
    return second ? qobject_cast<QLineEdit*>(editorOf(ui->templatePropsTree, second->child(0))) : nullptr;
}

// ---------------------------------------------------------------- showing

void TemplateTab::raiseUpPassport(const QModelIndex& index)
{
    // With nothing selected, or before init has created the models, the shown row is forgotten and
    // the empty page appears. Otherwise the view's index is mapped from the proxy to the source
    // model, which knows the record.
    if (!index.isValid() || !proxy_ || !sourceModel_) {
        shownRow_ = nullptr;
        shownGone_ = false;
        ui->passportStack->setCurrentIndex(EmptyPage);
        return;
    }
    raiseUpPassport(sourceModel_->recordByIndex(proxy_->mapToSource(index)));
}

// Looks for the row in the tab's four tables to pick the page. A row found in none of them, such
// as an organisation type root, gets the empty page.
void TemplateTab::raiseUpPassport(MDRData* row)
{
    // This stays the selected row itself, even when the pane below is filled from its pending
    // copy.
    shownRow_ = row;
    shownGone_ = false;
    // A server item with an edit in progress shows as it will be saved.
    auto edited = [&](const CModelTable& edit) {
        // The pending copy is matched by KeyLink. A server row with a copy in the edit table shows
        // the copy, one without shows itself; a new row lives only in the edit table and is used
        // directly.
        MDRData* own = pendingCopy(edit, value(row, "KeyLink"));
        return own ? own : row;
    };
    if (isContains(&catsTemplate, row) || isContains(&catsTemplateEdit, row)) {
        reloadCategoryPassport(isContains(&catsTemplate, row) ? edited(catsTemplateEdit) : row);
        ui->passportStack->setCurrentIndex(CategoryPage);
    } else if (isContains(&templates, row) || isContains(&templatesEdit, row)) {
        reloadTemplatePassport(isContains(&templates, row) ? edited(templatesEdit) : row);
        ui->passportStack->setCurrentIndex(TemplatePage);
    } else {
        ui->passportStack->setCurrentIndex(EmptyPage);
    }
}

void TemplateTab::clearCategoryPassport()
{
    QLineEdit* name = categoryNameEditor();
    // Without the blocker, clearing would run categoryNameChanged and write an empty name into the
    // edited category.
    const QSignalBlocker block(name);
    name->clear();
}

// Clears first, so a row with a null name, or one that is in neither category table, leaves an
// empty field instead of the previous item's name.
void TemplateTab::reloadCategoryPassport(MDRData* row)
{
    clearCategoryPassport();
    if (!isContains(&catsTemplate, row) && !isContains(&catsTemplateEdit, row))
        return;
    if (!TemplateRows::isNull(row, "nameLoc")) {
        QLineEdit* name = categoryNameEditor();
        const QSignalBlocker block(name);
        name->setText(decodeText(value(row, "nameLoc")));
    }
}

// Resets each editor with its signals blocked, so showing another item is not taken for the user
// emptying this one. The editors are used without null checks, so createTemplatePassport must have
// run.
void TemplateTab::clearTemplatePassport()
{
    {
        const QSignalBlocker b0(templateNameEditor()), b1(templateOpenEditor()), b2(templateCloseEditor()),
            b3(templateTimeEditor()), b4(templateFirstMarkEditor()), b5(templateSecondMarkEditor()),
            b6(templateHtmlEditor()), b7(templateCommandEditor());
        templateNameEditor()->clear();
        for (QCheckBox* box : {templateOpenEditor(), templateCloseEditor(), templateTimeEditor()})
            box->setChecked(false);
        templateFirstMarkEditor()->setCurrentIndex(0);
        templateSecondMarkEditor()->setCurrentIndex(0);
        templateHtmlEditor()->clearTemplateText();
        templateCommandEditor()->clear();
    }
    // The blocked combo did not report its change, so the command row is folded or opened
    // explicitly.
    updateTemplateCommand();
}

// Starts from cleared editors and fills in what the row holds. Name and text come from their
// fields, while the flags, markers and command are properties parsed out of the html.
void TemplateTab::reloadTemplatePassport(MDRData* row)
{
    clearTemplatePassport();
    if (!isContains(&templates, row) && !isContains(&templatesEdit, row))
        return;
    if (!TemplateRows::isNull(row, "nameLoc")) {
        const QSignalBlocker block(templateNameEditor());
        templateNameEditor()->setText(decodeText(value(row, "nameLoc")));
    }
    // Without html there are no properties either; the cleared boxes and combos already show that.
    if (TemplateRows::isNull(row, "html"))
        return;
    const QByteArray html = value(row, "html");
    {
        // Loading must not count as typing, or templateHtmlChanged would write the text back as an
        // edit.
        const QSignalBlocker block(templateHtmlEditor());
        templateHtmlEditor()->setTemplateText(decodeText(html));
    }
    // The parser works on the raw bytes, so the command taken from it still has to be decoded
    // before it is shown.
    const HtmlParser parser(html);
    // The results of the lookups are not checked, so these starting values stand for properties
    // that are off or empty.
    bool open = false, close = false, time = false;
    std::string first, second;
    parser.templatePropertyValue("open_wshift", open);
    parser.templatePropertyValue("close_wshift", close);
    parser.templatePropertyValue("time_exec", time);
    parser.templatePropertyValue("first_mark", first);
    parser.templatePropertyValue("second_mark", second);
    {
        const QSignalBlocker b1(templateOpenEditor()), b2(templateCloseEditor()), b3(templateTimeEditor()),
            b4(templateFirstMarkEditor()), b5(templateSecondMarkEditor());
        templateOpenEditor()->setChecked(open);
        templateCloseEditor()->setChecked(close);
        templateTimeEditor()->setChecked(time);
        selectMarker(templateFirstMarkEditor(), QString::fromStdString(first));
        // The command shows only beside a known second marker.
        if (selectMarker(templateSecondMarkEditor(), QString::fromStdString(second))) {
            std::string command;
            parser.templatePropertyValue("command", command);
            if (!command.empty()) {
                const QSignalBlocker block(templateCommandEditor());
                templateCommandEditor()->setText(decodeText(toBytes(command)));
            }
        }
    }
    // Runs after the marker is selected, since it decides from the combo's current data.
    updateTemplateCommand();
}

void TemplateTab::updateParameters(MDRData* row)
{
    if (TemplateEditor* editor = templateHtmlEditor())
        editor->updateParameters(row);
}

void TemplateTab::reloadParameters()
{
    if (TemplateEditor* editor = templateHtmlEditor())
        editor->reloadParameters();
}

// Opens the command row when the second marker has data and folds it when it has none. Making
// items non-expandable only stops the user; collapseItem and expandItem still work from code.
void TemplateTab::updateTemplateCommand()
{
    QTreeWidget* tree = ui->templatePropsTree;
    QTreeWidgetItem* second = tree->topLevelItem(SecondMarkRow);
    QComboBox* combo = templateSecondMarkEditor();
    if (!second || !combo)
        return;
    if (combo->currentData().isNull()) {
        tree->setItemsExpandable(false);
        tree->collapseItem(second);
    } else {
        tree->setItemsExpandable(true);
        tree->expandItem(second);
    }
}

// Keeps, per row and field, the characters the code page cannot hold. Once a field's text is clean
// its entry goes, and a row with no entries left is dropped, so a row found in unsavable_ has at
// least one such field.
void TemplateTab::noteUnsavable(const MDRData* row, const char* field, const QString& text)
{
    const QString chars = UnsavableChars(module_ ? module_->Codec() : nullptr, text);
    if (chars.isEmpty()) {
        auto it = unsavable_.find(row);
        if (it != unsavable_.end()) {
            it->remove(field);
            if (it->isEmpty())
                unsavable_.erase(it);
        }
        return;
    }
    // Replaces the earlier note for the field, so it describes the latest text only.
    unsavable_[row][field] = chars;
}

// Brings the html editor up to date after a property was changed through another editor. The
// blocker keeps this refresh from coming back through templateHtmlChanged.
void TemplateTab::updateTemplateHtml()
{
    MDRData* row = editedTemplate();
    TemplateEditor* editor = templateHtmlEditor();
    if (!row || !editor)
        return;
    const QSignalBlocker block(editor);
    if (unsavable_.value(row).contains("html")) {
        // The row holds the code page's version of the text; the user's own
        // text stays in the editor, only the properties are taken from the row.
        const QByteArray ownText = editor->templateText().toUtf8();
        // Both lengths are counted in bytes, so each text is cut before decoding. If the
        // properties take 40 bytes in the editor's text and 55 in the row's, the result is the
        // row's first 55 bytes followed by the editor's text from byte 40 on.
        const QByteArray rowHtml = value(row, "html");
        const QString body = QString::fromUtf8(ownText.mid(int(HtmlParser::propertiesLength(ownText))));
        editor->setTemplateText(decodeText(rowHtml.left(int(HtmlParser::propertiesLength(rowHtml)))) + body);
        return;
    }
    // An emptied html empties the editor too, or its next keystroke would write
    // the old properties back.
    if (TemplateRows::isNull(row, "html"))
        editor->clearTemplateText();
    else
        editor->setTemplateText(decodeText(value(row, "html")));
}

// ---------------------------------------------------------------- writing

bool TemplateTab::writeEdited(CModelTable& table, MDRData* row, const char* field, const QByteArray& bytes)
{
    // A row that cannot be opened for editing is left alone, and table.result keeps its old value.
    // After that, result is 0 for a posted row and -1 for a failed post.
    if (!MDARecEdit(table.array, row))
        return false;
    // The field name and bytes are stored as given, so callers encode to the code page first and
    // choose between a null and an empty array.
    TemplateRows::set(row, field, bytes, true);
    MDRData* posted = MDARecPost(table.array, row);
    table.result = posted ? 0 : -1;
    if (posted && (MDRGetFlags(posted) & MDR_FLAG_INSERT) && field == QByteArrayLiteral("nameLoc"))
        sourceModel_->updateRecord(posted);  // a new item shows its name at once
    return posted != nullptr;
}

// Runs on each change of the text, so the pending row follows the typing. With no category to edit
// the change is only logged.
void TemplateTab::categoryNameChanged()
{
    MDRData* row = editedCategory();
    if (!row) {
        qWarning().noquote() << "void TemplateTab::categoryNameChanged()" << "not found record edited category!";
        return;
    }
    // Noted from the typed text before encoding, because the encoded bytes no longer show which
    // characters were lost.
    noteUnsavable(row, "nameLoc", categoryNameEditor()->text());
    writeEdited(catsTemplateEdit, row, "nameLoc", encodeText(categoryNameEditor()->text()));
}

void TemplateTab::templateNameChanged()
{
    MDRData* row = editedTemplate();
    if (!row) {
        qWarning().noquote() << "void TemplateTab::templateNameChanged()" << "not found record edited template!";
        return;
    }
    noteUnsavable(row, "nameLoc", templateNameEditor()->text());
    writeEdited(templatesEdit, row, "nameLoc", encodeText(templateNameEditor()->text()));
}

// Shared path for single properties: parse the pending html, let the callback change the parser,
// and write the whole html back. When the result is empty, keepEmpty stores an empty value and
// otherwise a null one; skipEmptyHtml keeps an empty html from being given to the parser.
void TemplateTab::changeTemplateProperty(const char* function, const std::function<void(HtmlParser&)>& change,
                                         bool keepEmpty, bool skipEmptyHtml)
{
    MDRData* row = editedTemplate();
    if (!row) {
        qWarning().noquote() << function << "not found record edited template!";
        return;
    }
    // Read from the pending row and not from the editor, whose text may hold characters the row
    // cannot.
    const QByteArray html = value(row, "html");
    HtmlParser parser;
    if (!html.isNull() && !(skipEmptyHtml && html.isEmpty()))
        parser.setHtml(html);
    change(parser);
    const std::string ready = parser.readyHtml(true);
    writeEdited(templatesEdit, row, "html", ready.empty() && !keepEmpty ? QByteArray() : toBytes(ready));
}

// A cleared flag is removed from the html instead of being stored as false. A missing box counts
// as cleared.
void TemplateTab::flagChanged(const char* function, const char* property, QCheckBox* box)
{
    const bool on = box && box->isChecked();
    changeTemplateProperty(function, [&](HtmlParser& p) {
        if (on)
            p.setTemplateProperty(property, true);
        else
            p.removeTemplateProperty(property);
    });
    // The row's properties have changed, so the editor needs them before its next keystroke writes
    // its whole text back.
    updateTemplateHtml();
}

void TemplateTab::templateOpenChanged()
{
    flagChanged("void TemplateTab::templateOpenChanged()", "open_wshift", templateOpenEditor());
}

void TemplateTab::templateCloseChanged()
{
    flagChanged("void TemplateTab::templateCloseChanged()", "close_wshift", templateCloseEditor());
}

void TemplateTab::templateTimeChanged()
{
    flagChanged("void TemplateTab::templateTimeChanged()", "time_exec", templateTimeEditor());
}

// The combo's data holds the marker's path; an entry without data means no marker and removes the
// property.
void TemplateTab::templateFirstMarkChanged()
{
    const QByteArray path = templateFirstMarkEditor()->currentData().toString().toUtf8();
    changeTemplateProperty("void TemplateTab::templateFirstMarkChanged()", [&](HtmlParser& p) {
        if (!path.isEmpty())
            p.setTemplateProperty("first_mark", bytes(path));
        else
            p.removeTemplateProperty("first_mark");
    });
    updateTemplateHtml();
}

// Like the first marker, but the command depends on this one: clearing the marker also removes the
// command from the html, the command field and the unsavable notes.
void TemplateTab::templateSecondMarkChanged()
{
    const QByteArray path = templateSecondMarkEditor()->currentData().toString().toUtf8();
    changeTemplateProperty(
        "void TemplateTab::templateSecondMarkChanged()",
        [&](HtmlParser& p) {
            if (!path.isEmpty()) {
                p.setTemplateProperty("second_mark", bytes(path));
            } else {
                p.removeTemplateProperty("second_mark");
                p.removeTemplateProperty("command");
            }
        },
        false, true);
    {
        // The command went with the marker; the edit must not keep it for later.
        // A chosen marker shows the command the text already holds (a converted
        // template may carry one without a marker).
        // A command the code page cannot hold stays as typed, and goes with the marker.
        std::string command;
        MDRData* row = editedTemplate();
        // Must be read before the note is cleared below, as it tells whether the field holds text
        // the row could not store.
        const bool typed = row && unsavable_.value(row).contains("command");
        // Parsed after the marker was written, so it sees the current html. With no marker chosen,
        // command stays empty and the field below is emptied.
        if (!path.isEmpty() && row)
            HtmlParser(value(row, "html")).templatePropertyValue("command", command);
        if (row && path.isEmpty())
            noteUnsavable(row, "command", QString());
        // With a marker chosen and typed true, the field keeps the user's text. With typed false
        // it takes the command from the row, and without a marker it is emptied in both cases.
        if (path.isEmpty() || !typed) {
            const QSignalBlocker block(templateCommandEditor());
            templateCommandEditor()->setText(decodeText(toBytes(command)));
        }
    }
    // Also needed here because the html refresh does not touch the command row's folding.
    updateTemplateCommand();
    updateTemplateHtml();
}

// An emptied command is removed as a property, and keepEmpty is passed, so if nothing else is left
// in the html the row gets an empty value and not a null one.
void TemplateTab::templateCommandChanged()
{
    if (MDRData* row = editedTemplate())
        noteUnsavable(row, "command", templateCommandEditor()->text());
    const QByteArray text = encodeText(templateCommandEditor()->text());
    changeTemplateProperty(
        "void TemplateTab::templateCommandChanged()",
        [&](HtmlParser& p) {
            if (!text.isEmpty())
                p.setTemplateProperty("command", bytes(text));
            else
                p.removeTemplateProperty("command");
        },
        true);
    updateTemplateHtml();
}

// The editor is the source here, so its whole text, properties included, replaces the row's html
// and no refresh follows.
void TemplateTab::templateHtmlChanged()
{
    MDRData* row = editedTemplate();
    if (!row) {
        qWarning().noquote() << "void TemplateTab::templateHtmlChanged()" << "not found record edited template!";
        return;
    }
    const QString html = templateHtmlEditor()->templateText();
    noteUnsavable(row, "html", html);
    QByteArray text = encodeText(html);
    // A null result from encoding becomes an empty array, so an emptied editor stores an empty
    // html rather than a null one.
    writeEdited(templatesEdit, row, "html", text.isNull() ? QByteArray("") : text);
}
