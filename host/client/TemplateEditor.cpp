/*
 * Edits a template's html in a rich text field beside a tree of insertable parameters, each
 * parameter living in the text as an anchor whose href carries its attributes. A load splits off
 * the leading properties comment, imports the body and restyles the anchors; reading back returns
 * the loaded text untouched until an edit, and after that writes the document out in a small
 * markup of its own. The tree is rebuilt whenever the codec, a table or the filter is set, so
 * these may come in any order. The loading_ flag keeps the changes made by a load from counting as
 * edits.
 */
#include "TemplateEditor.h"

#include "HtmlParser.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QVector>

#include <functional>

namespace {

// This href prefix alone tells a parameter from an ordinary link; the look of the text plays no
// part.
const char kScheme[] = "orv-param:";
// Set on parameter items only. A null value marks a category, which both pruning and insertion
// rely on.
const int kKeyRole = Qt::UserRole;

std::string toStd(const QString& s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QString fromStd(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

bool isParameter(const QTextCharFormat& f)
{
    return f.isAnchor() && f.anchorHref().startsWith(QLatin1String(kScheme));
}

// A missing column, a null value and an empty one all come out as an empty array, so callers need
// only test isEmpty().
QByteArray field(const MDArray* array, const MDRData* row, const char* name)
{
    const MDRField* f = MDRFldByName(array, name);
    return f && !MDRIsNull(f, row) ? MDRGetBytes(f, row) : QByteArray();
}

// The range [begin, end) of the parameter anchor strictly around pos, if any.
bool parameterAround(const QTextDocument* doc, int pos, int* begin, int* end)
{
    // Both edges count as outside: for an anchor covering [5, 9), positions 6 to 8 match, while 5
    // and 9 do not, since text put there splits nothing.
    const QTextBlock block = doc->findBlock(pos);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (!frag.isValid() || !isParameter(frag.charFormat()))
            continue;
        const int b = frag.position(), e = frag.position() + frag.length();
        if (pos > b && pos < e) {
            *begin = b;
            *end = e;
            return true;
        }
    }
    return false;
}

}  // namespace

TemplateEditor::TemplateEditor(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TemplateEditor"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);

    auto* textSide = new QWidget(splitter);
    auto* textLayout = new QVBoxLayout(textSide);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(2);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(2);
    auto makeButton = [this, bar](const char* name, const QString& text, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    bold_ = makeButton("boldButton", QStringLiteral("Ж"), tr("Полужирный"));
    italic_ = makeButton("italicButton", QStringLiteral("К"), tr("Курсив"));
    underline_ = makeButton("underlineButton", QStringLiteral("Ч"), tr("Подчёркнутый"));
    QFont f = bold_->font();
    f.setBold(true);
    bold_->setFont(f);
    f.setBold(false);
    f.setItalic(true);
    italic_->setFont(f);
    f.setItalic(false);
    f.setUnderline(true);
    underline_->setFont(f);
    for (QToolButton* b : {bold_, italic_, underline_})
        b->setCheckable(true);
    bar->addStretch(1);
    insert_ = makeButton("insertParameterButton", tr("Вставить"), tr("Вставить выбранный параметр в текст"));
    insert_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    textLayout->addLayout(bar);

    edit_ = new QTextEdit(textSide);
    edit_->setObjectName(QStringLiteral("templateTextEdit"));
    edit_->setAcceptRichText(true);
    // The filter sees a key press before the text field handles it, which lets it move the cursor
    // first.
    edit_->installEventFilter(this);
    textLayout->addWidget(edit_, 1);

    tree_ = new QTreeWidget(splitter);
    tree_->setObjectName(QStringLiteral("templateParametersTree"));
    tree_->setHeaderLabel(tr("Параметры"));
    tree_->setRootIsDecorated(true);
    tree_->header()->setStretchLastSection(true);
    tree_->setMinimumWidth(200);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);

    connect(edit_, &QTextEdit::textChanged, this, &TemplateEditor::textEdited);
    connect(edit_, &QTextEdit::currentCharFormatChanged, this, &TemplateEditor::charFormatChanged);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { insertCurrentParameter(); });
    connect(insert_, &QToolButton::clicked, this, &TemplateEditor::insertCurrentParameter);
    // clicked comes after the button has flipped its checked state, so toggle() reads the new one.
    // Unlike toggled, it does not fire when code calls setChecked().
    connect(bold_, &QToolButton::clicked, this, [this] { toggle(bold_); });
    connect(italic_, &QToolButton::clicked, this, [this] { toggle(italic_); });
    connect(underline_, &QToolButton::clicked, this, [this] { toggle(underline_); });
}

TemplateEditor::~TemplateEditor() = default;

// Names and html in both tables are decoded with this codec, or as UTF-8 when it is null, so the
// tree has to be rebuilt.
void TemplateEditor::setTextCodec(QTextCodec* codec)
{
    codec_ = codec;
    reloadParameters();
}

void TemplateEditor::setCatsParametersTable(CModelTable* table)
{
    cats_ = table;
    reloadParameters();
}

void TemplateEditor::setParametersTable(CModelTable* table)
{
    params_ = table;
    reloadParameters();
}

// The filter is applied twice: here through the rebuilt tree, and again in insertParameter(),
// which can be called with a key the tree does not offer.
void TemplateEditor::setParameterFilter(const QStringList& names)
{
    filter_ = names;
    reloadParameters();
}

QString TemplateEditor::decode(const QByteArray& bytes) const
{
    return codec_ ? codec_->toUnicode(bytes) : QString::fromUtf8(bytes);
}

void TemplateEditor::updateParameters(MDRData*)
{
    // The tables are small; a full reload keeps the tree exactly as the tables are.
    reloadParameters();
}

void TemplateEditor::reloadParameters()
{
    // Clearing deletes the items, so the current item and any collapsed branches are lost on every
    // reload.
    tree_->clear();
    if (!params_ || !params_->array)
        return;
    // Categories first, by key, so parameters and sub-categories find their parents.
    QHash<QByteArray, QTreeWidgetItem*> categories;
    // Parents are linked in a second pass because a child's row may come before its parent's.
    // Until then the items belong to no tree.
    QList<QPair<QByteArray, QTreeWidgetItem*>> pendingParents;
    const MDArray* ca = cats_ ? cats_->array : nullptr;
    for (int i = 0; ca && i < MDARecCount(ca); ++i) {
        const MDRData* row = MDARec(ca, 0, i);
        const QByteArray key = field(ca, row, "KeyLink");
        // The first row with a given key wins; later duplicates and rows without a key are
        // skipped.
        if (key.isEmpty() || categories.contains(key))
            continue;
        auto* item = new QTreeWidgetItem(QStringList(decode(field(ca, row, "nameLoc"))));
        // Enabled but not selectable: a category is a heading, not something to insert.
        item->setFlags(Qt::ItemIsEnabled);
        categories.insert(key, item);
        pendingParents.append({field(ca, row, "ParentKey"), item});
    }
    for (const auto& p : qAsConst(pendingParents)) {
        QTreeWidgetItem* parent = p.first.isEmpty() ? nullptr : categories.value(p.first);
        // A category that names itself or an unknown parent stays at the top.
        if (parent && parent != p.second)
            parent->addChild(p.second);
        else
            tree_->addTopLevelItem(p.second);
    }
    const MDArray* pa = params_->array;
    for (int i = 0; i < MDARecCount(pa); ++i) {
        const MDRData* row = MDARec(pa, 0, i);
        const QByteArray key = field(pa, row, "KeyLink");
        // The row's bytes are in the table's encoding, so they are decoded first and then handed
        // to the parser as UTF-8.
        const HtmlParser parser(toStd(decode(field(pa, row, "html"))));
        if (key.isEmpty() || parser.countParameters() < 1)
            continue;
        // The name compared is the one inside the html, which is also the tool tip, not the
        // nameLoc label shown in the tree.
        if (!filter_.isEmpty() && !filter_.contains(fromStd(parser.propertyNameValue(0))))
            continue;
        auto* item = new QTreeWidgetItem(QStringList(decode(field(pa, row, "nameLoc"))));
        item->setData(0, kKeyRole, key);
        item->setToolTip(0, fromStd(parser.propertyNameValue(0)));
        // No category is stored under an empty key, so a parameter with an empty or unknown
        // CategoryKey finds no parent and goes to the top level.
        if (QTreeWidgetItem* parent = categories.value(field(pa, row, "CategoryKey")))
            parent->addChild(item);
        else
            tree_->addTopLevelItem(item);
    }
    // Categories without any parameter below them offer nothing.
    std::function<bool(QTreeWidgetItem*)> prune = [&prune](QTreeWidgetItem* item) {
        // A parameter ends the recursion and keeps all the categories above it.
        if (!item->data(0, kKeyRole).isNull())
            return true;
        bool any = false;
        // Counting down keeps the remaining indexes valid while children are taken out. The loop
        // does not stop at the first hit, so empty branches beside a used one are removed too.
        for (int k = item->childCount() - 1; k >= 0; --k) {
            if (prune(item->child(k)))
                any = true;
            else
                delete item->takeChild(k);
        }
        return any;
    };
    // A taken item no longer belongs to the tree and must be deleted here. If A holds only B and B
    // holds nothing, B is deleted inside prune(A), which then returns false, and A goes as well.
    for (int k = tree_->topLevelItemCount() - 1; k >= 0; --k)
        if (!prune(tree_->topLevelItem(k)))
            delete tree_->takeTopLevelItem(k);
    tree_->sortItems(0, Qt::AscendingOrder);
    tree_->expandAll();
}

void TemplateEditor::setTemplateText(const QString& html)
{
    // The length of the comment is counted in bytes, so the split is made on the UTF-8 form and
    // not on the QString. A length of 0 leaves props_ empty and makes the whole text the body.
    const std::string bytes = toStd(html);
    const size_t propsLength = HtmlParser::propertiesLength(bytes);
    // The comment is ASCII markup, so its end is a character boundary.
    props_ = fromStd(bytes.substr(0, propsLength));
    original_ = fromStd(bytes.substr(propsLength));
    // Must be raised before the document is touched: the import and the styling both fire
    // textChanged, which would otherwise set edited_ and emit templateChanged.
    loading_ = true;
    loadBody(original_);
    styleParameters();
    // Undo must not take back the styling of a fresh load: that is no edit.
    edit_->document()->clearUndoRedoStacks();
    // templateText() looks at both the document's flag and edited_, so both have to be reset for
    // the original text to be handed back.
    edit_->document()->setModified(false);
    edited_ = false;
    loading_ = false;
}

void TemplateEditor::clearTemplateText()
{
    props_.clear();
    original_.clear();
    loading_ = true;
    edit_->clear();
    // QTextEdit::clear() leaves the current format alone when the cursor is already at the start,
    // so bold could carry over into the next text.
    edit_->setCurrentCharFormat(QTextCharFormat());
    edit_->document()->setModified(false);
    edited_ = false;
    loading_ = false;
}

QString TemplateEditor::templateText() const
{
    // Opening and saving a template without an edit therefore does not rewrite its markup. Once
    // edited_ is set it stays set until the next load or clear, so typing a letter and deleting it
    // still sends the body through bodyHtml().
    if (!edited_ && !edit_->document()->isModified())
        return props_ + original_;
    return props_ + bodyHtml();
}

void TemplateEditor::textEdited()
{
    if (loading_)
        return;
    // A text replaced as a whole (setPlainText, setHtml) leaves the document "unmodified".
    edited_ = true;
    emit templateChanged(templateText());
}

void TemplateEditor::styleParameters()
{
    QTextDocument* doc = edit_->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid() || !isParameter(frag.charFormat()))
                continue;
            QTextCursor c(doc);
            c.setPosition(frag.position());
            c.setPosition(frag.position() + frag.length(), QTextCursor::KeepAnchor);
            // Replaces the format instead of merging, which drops the underline Qt gives to links
            // along with any bold or italic. The href is passed on because it holds the
            // parameter's data.
            c.setCharFormat(parameterFormat(frag.charFormat().anchorHref()));
        }
    }
}

// The anchor flag and the href are what make the text a parameter. The colours serve the editor
// only: bodyHtml() does not write them.
QTextCharFormat TemplateEditor::parameterFormat(const QString& href) const
{
    QTextCharFormat f;
    f.setAnchor(true);
    f.setAnchorHref(href);
    f.setForeground(QColor(QStringLiteral("#1f4e8c")));
    f.setBackground(QColor(QStringLiteral("#dbe7f7")));
    return f;
}

// Runs when the cursor takes on a new format, and is also called directly after the cursor has
// been moved to the end of a parameter. With a selection it does nothing, since setting the format
// would turn the selected parameter into plain text.
void TemplateEditor::charFormatChanged(const QTextCharFormat& format)
{
    // Typing next to a parameter must not extend it: text typed is plain text.
    if (!isParameter(format) || edit_->textCursor().hasSelection())
        return;
    // Starting from an empty format drops the anchor, its href and the colours, while bold and
    // italic carry on.
    QTextCharFormat plain;
    plain.setFontWeight(format.fontWeight());
    plain.setFontItalic(format.fontItalic());
    plain.setFontUnderline(false);
    edit_->setCurrentCharFormat(plain);
}

bool TemplateEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Arrows, Backspace and Enter carry no printable text, so they act at the cursor where it
        // stands, even inside a parameter.
        QTextCursor c = edit_->textCursor();
        int begin = 0, end = 0;
        // A parameter is one piece: text typed inside it goes after it.
        if (!key->text().isEmpty() && key->text().at(0).isPrint() && !c.hasSelection() &&
            parameterAround(edit_->document(), c.position(), &begin, &end)) {
            c.setPosition(end);
            edit_->setTextCursor(c);
            // The format at the end of a parameter is still the parameter's own, the same as
            // inside it, so the change signal cannot be relied on to reset it.
            charFormatChanged(c.charFormat());
        }
    }
    // The base class returns false, so the key press goes on to the text field and is typed at the
    // moved cursor.
    return QWidget::eventFilter(watched, event);
}

void TemplateEditor::toggle(QToolButton* button)
{
    // Only the one property is set, so merging it leaves the others alone: switching bold on keeps
    // italic as it was.
    QTextCharFormat f;
    if (button == bold_)
        f.setFontWeight(button->isChecked() ? QFont::Bold : QFont::Normal);
    else if (button == italic_)
        f.setFontItalic(button->isChecked());
    else
        f.setFontUnderline(button->isChecked());
    edit_->mergeCurrentCharFormat(f);
    edit_->setFocus();
}

void TemplateEditor::insertCurrentParameter()
{
    QTreeWidgetItem* item = tree_->currentItem();
    // The current item may be a category, which has no key and inserts nothing.
    if (item && !item->data(0, kKeyRole).isNull())
        insertParameter(item->data(0, kKeyRole).toByteArray());
}

// Gives one more than the highest idx in the text and does not fill gaps: 0, 1 and 4 give 5, and a
// text without parameters gives 0.
int TemplateEditor::nextParameterIndex() const
{
    int next = 0;
    const QTextDocument* doc = edit_->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid() || !isParameter(frag.charFormat()))
                continue;
            for (const auto& a : HtmlParser::attributesFromLink(toStd(frag.charFormat().anchorHref()))) {
                bool ok = false;
                const int idx = fromStd(a.second).toInt(&ok);
                // Values that are not numbers are ignored, and negative ones never reach next,
                // which starts at 0.
                if (a.first == "idx" && ok && idx >= next)
                    next = idx + 1;
            }
        }
    }
    return next;
}

bool TemplateEditor::insertParameter(const QByteArray& keyLink)
{
    // A disabled editor refuses insertion from code as well as from the tree.
    if (!params_ || !params_->array || keyLink.isEmpty() || !isEnabled())
        return false;
    const MDArray* pa = params_->array;
    const MDRData* row = nullptr;
    for (int i = 0; i < MDARecCount(pa) && !row; ++i)
        if (field(pa, MDARec(pa, 0, i), "KeyLink") == keyLink)
            row = MDARec(pa, 0, i);
    if (!row)
        return false;
    HtmlParser source(toStd(decode(field(pa, row, "html"))));
    if (source.countParameters() < 1 || (!filter_.isEmpty() && !filter_.contains(fromStd(source.propertyNameValue(0)))))
        return false;
    // The idx stored with the parameter is replaced by a fresh one. This also keeps two
    // neighbouring copies apart: with equal formats Qt would join them into one fragment, and they
    // would be written as one parameter.
    source.setParameterAttribute(0, "idx", std::to_string(nextParameterIndex()));
    // A param_key already in the html is kept; the row's KeyLink only fills in a missing one.
    if (source.parameterAttribute(0, "param_key").empty())
        source.setParameterAttribute(0, "param_key", keyLink.toStdString());
    QString text = fromStd(source.displayText(0));
    if (text.isEmpty())
        text = decode(field(pa, row, "nameLoc"));

    // This cursor is a copy, so the field's own cursor stays put until setTextCursor(). A
    // selection is replaced by the parameter; without one, a cursor inside another parameter moves
    // to its end first, so anchors are not nested.
    QTextCursor c = edit_->textCursor();
    int begin = 0, end = 0;
    if (!c.hasSelection() && parameterAround(edit_->document(), c.position(), &begin, &end))
        c.setPosition(end);
    c.insertText(text, parameterFormat(fromStd(source.parameterLink(0))));
    edit_->setTextCursor(c);
    // The cursor now stands right after the new anchor, and without this the next letter typed
    // would join it.
    charFormatChanged(c.charFormat());
    edit_->setFocus();
    return true;
}

namespace {

// Qt's html import collapses blanks and drops empty paragraphs and tab
// entities; these stand in for them during a load. Noncharacters: no text
// holds them.
const QChar kTabMark(0xFDEE);
const QChar kEmptyMark(0xFDEF);

// A line separator counts as a blank because a blank that opens a line after a break would be
// dropped by a reader.
bool isBlankChar(QChar c) { return c == QLatin1Char(' ') || c == QChar::Nbsp || c == QChar::LineSeparator || c == QLatin1Char('\t'); }

// A blank survives any html reader as a plain blank only between two other
// characters of its line, and not after another blank.
bool plainBlankKeeps(const QString& line, int i)
{
    // In "a  b" the blank at index 1 stays plain, while the one at index 2 follows a blank and
    // must become an entity. The same goes for a blank that begins or ends the line.
    return i > 0 && !isBlankChar(line.at(i - 1)) && i + 1 < line.size() && line.at(i + 1) != QChar::LineSeparator;
}

}  // namespace

// The body in our markup: one paragraph per block, bold, italic and underline
// as tags, parameters as their anchors. Nothing of Qt's own document markup.
// Blanks that a reader would collapse go as "&nbsp;", tabs as "&#9;", an
// empty paragraph as "<p></p>".
QString TemplateEditor::bodyHtml() const
{
    const QTextDocument* doc = edit_->document();
    // An empty document still has one block, which would otherwise come out as an empty paragraph.
    if (doc->isEmpty())
        return QString();
    QString out;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // The mask removes the vertical bits. Left, justified and unset alignment all take the
        // plain paragraph.
        const Qt::Alignment align = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        if (align & Qt::AlignHCenter)
            out += QLatin1String("<p align=\"center\">");
        else if (align & Qt::AlignRight)
            out += QLatin1String("<p align=\"right\">");
        else
            out += QLatin1String("<p>");
        // Whether a blank keeps depends on its neighbours across pieces.
        QVector<QTextFragment> pieces;
        // The first pass joins the text of the whole block, and the second writes the pieces while
        // at tracks their offset in it. With bold "a " followed by plain "b", the blank is seen to
        // have a neighbour and stays plain; judged by its piece alone it would look like a
        // trailing one.
        QString line;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid())
                continue;
            QString text = frag.text();
            // The placeholder of an embedded object is removed the same way in both passes, or the
            // offsets into line would drift apart. The swap of a line separator for a blank below
            // is one for one and shifts nothing.
            text.remove(QChar::ObjectReplacementCharacter);
            if (isParameter(frag.charFormat()))
                text.replace(QChar::LineSeparator, QLatin1Char(' '));  // a parameter is one line
            pieces << frag;
            line += text;
        }
        int at = 0;
        for (const QTextFragment& frag : qAsConst(pieces)) {
            const QTextCharFormat f = frag.charFormat();
            QString text = frag.text();
            text.remove(QChar::ObjectReplacementCharacter);
            const int begin = at;
            at += text.size();
            if (isParameter(f)) {
                // Blanks that would collapse go to the parser as no-break
                // blanks and come back as entities.
                QString shown = line.mid(begin, text.size());
                // shown is cut from line, where line separators inside a parameter are already
                // blanks, so they are judged here as well.
                for (int k = 0; k < shown.size(); ++k)
                    if (shown.at(k) == QLatin1Char(' ') && !plainBlankKeeps(line, begin + k))
                        shown[k] = QChar::Nbsp;
                const std::string anchor = HtmlParser::createParameter(HtmlParser::attributesFromLink(toStd(f.anchorHref())),
                                                                       toStd(shown));
                const size_t tagEnd = anchor.find('>') + 1;  // the first '>' ends the opening tag
                // Entities are put only into what follows the opening tag, so attribute values
                // stay as the parser wrote them.
                QString inner = fromStd(anchor.substr(tagEnd));
                inner.replace(QChar::Nbsp, QLatin1String("&nbsp;"));
                inner.replace(QLatin1Char('\t'), QLatin1String("&#9;"));
                out += fromStd(anchor.substr(0, tagEnd)) + inner;
                continue;
            }
            QString html;
            for (int k = 0; k < text.size(); ++k) {
                const QChar c = text.at(k);
                if (c == QLatin1Char('&'))
                    html += QLatin1String("&amp;");
                else if (c == QLatin1Char('<'))
                    html += QLatin1String("&lt;");
                else if (c == QLatin1Char('>'))
                    html += QLatin1String("&gt;");
                else if (c == QLatin1Char('"'))
                    html += QLatin1String("&quot;");
                else if (c == QChar::LineSeparator)
                    html += QLatin1String("<br/>");
                else if (c == QLatin1Char('\t'))
                    html += QLatin1String("&#9;");
                else if (c == QChar::Nbsp || (c == QLatin1Char(' ') && !plainBlankKeeps(line, begin + k)))
                    html += QLatin1String("&nbsp;");
                else
                    html += c;
            }
            // Any weight above normal is written as bold. The tags close in the reverse order of
            // opening, so they nest properly.
            const bool b = f.fontWeight() > QFont::Normal, i = f.fontItalic(), u = f.fontUnderline();
            out += QLatin1String(b ? "<b>" : "") + QLatin1String(i ? "<i>" : "") + QLatin1String(u ? "<u>" : "") +
                   html + QLatin1String(u ? "</u>" : "") + QLatin1String(i ? "</i>" : "") + QLatin1String(b ? "</b>" : "");
        }
        out += QLatin1String("</p>");
    }
    return out;
}

void TemplateEditor::loadBody(const QString& body)
{
    // What Qt's import would lose is marked first and put back after.
    QString html = body;
    // Matches the tab's character code in decimal or hex, with or without leading zeros.
    static const QRegularExpression tab(QStringLiteral("&#(0*9|[xX]0*9);"));
    // Also matches a paragraph holding only white space. The first group keeps the opening tag
    // with its attributes, so the alignment of an empty paragraph survives.
    static const QRegularExpression empty(QStringLiteral("(<p(\\s[^>]*)?>)\\s*(</p\\s*>)"),
                                          QRegularExpression::CaseInsensitiveOption);
    html.replace(tab, QString(kTabMark));
    html.replace(empty, QStringLiteral("\\1") + kEmptyMark + QStringLiteral("\\3"));
    edit_->setHtml(html);
    QTextDocument* doc = edit_->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        // Going backwards matters because removing an empty mark shortens the block, while the
        // indexes still to be visited lie before it and stay valid in the copied text.
        for (int k = text.size() - 1; k >= 0; --k) {
            const QChar c = text.at(k);
            if (c != kTabMark && c != kEmptyMark && c != QChar::Nbsp)
                continue;
            QTextCursor cursor(doc);
            cursor.setPosition(block.position() + k + 1);
            // charFormat() describes the character before the cursor, so it is read with the
            // cursor just behind the mark. Passing it on keeps a tab or blank inside a bold run or
            // a parameter anchor part of it, href included.
            const QTextCharFormat format = cursor.charFormat();
            cursor.setPosition(block.position() + k, QTextCursor::KeepAnchor);
            // A no-break blank is how a blank travels; in the editor it is a blank.
            if (c == kEmptyMark)
                cursor.removeSelectedText();
            else
                cursor.insertText(c == kTabMark ? QStringLiteral("\t") : QStringLiteral(" "), format);
        }
    }
}
