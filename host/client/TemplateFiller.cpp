/*
 * Shows a record template as a form with one editor per parameter beside a live preview of the
 * filled text. Setting a template parses its HTML into a list of parameters, and the position in
 * that list is the parser's parameter index used by editors, signals and accessors. Typing and
 * programmatic setting both change the list entry, redraw the preview and announce the change. The
 * filled text is produced by parsing the untouched template again and writing the filled values
 * into it, so the stored HTML stays as it was given.
 */
#include "TemplateFiller.h"

#include "HtmlParser.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }
QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

}  // namespace

TemplateFiller::TemplateFiller(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TemplateFiller"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    preview_ = new QTextBrowser(splitter_);
    preview_->setObjectName(QStringLiteral("templatePreview"));
    // Without this a click on a link in the template would make the browser widget navigate away
    // from the preview.
    preview_->setOpenLinks(false);
    // The preview only shows the result: typing goes into the form, so it takes
    // no focus and no cursor, and looks read-only.
    preview_->setFocusPolicy(Qt::NoFocus);
    preview_->setTextInteractionFlags(Qt::NoTextInteraction);
    preview_->viewport()->setBackgroundRole(QPalette::Window);
    preview_->setToolTip(tr("Так будет выглядеть запись"));
    auto* scroll = new QScrollArea(splitter_);
    // The form follows the width of the scroll area, so editors stretch with the splitter instead
    // of keeping their size hint.
    scroll->setWidgetResizable(true);
    form_ = new QWidget(scroll);
    form_->setObjectName(QStringLiteral("parametersForm"));
    formLayout_ = new QFormLayout(form_);
    scroll->setWidget(form_);
    splitter_->addWidget(preview_);
    splitter_->addWidget(scroll);
    // The form is what the user works in; the preview only shows the result.
    splitter_->setSizes({150, 350});
    layout->addWidget(splitter_);
}

TemplateFiller::~TemplateFiller() = default;

void TemplateFiller::setOrientation(Qt::Orientation orientation) { splitter_->setOrientation(orientation); }

// Replaces the parameters, then builds the form before the preview and the signal, so a slot on
// templateChanged() already finds the new editors. Values the template carries are taken over; the
// previous template's values are dropped.
void TemplateFiller::setTemplate(const QString& html)
{
    html_ = html;
    params_.clear();
    const HtmlParser parser(html_.toUtf8());
    for (int i = 0; i < parser.countParameters(); ++i) {
        Param p;
        p.name = fromUtf8(parser.propertyNameValue(i));
        p.wholeText = isWholeText(parser, i);
        p.label = fromUtf8(parser.parameterAttribute(i, "locname"));
        // A parameter without a "locname" is labelled with its property name, so no row is left
        // without a caption.
        if (p.label.isEmpty())
            p.label = p.name;
        p.filled = parser.hasParameterAttribute(i, "data");
        if (p.filled) {
            p.text = fromUtf8(parser.displayText(i));
            p.data = fromUtf8(parser.parameterAttribute(i, "data"));
            // The shown text has its line breaks as blanks; the data keeps them.
            if (p.wholeText && !p.data.isEmpty())
                p.text = p.data;
            // The attribute alone is not enough: a parameter whose shown text and data are both
            // empty still counts as unfilled. For a whole-text parameter, data "a\nb" wins over
            // the shown "a b".
            p.filled = !p.text.isEmpty();
        }
        params_ << p;
    }
    rebuildForm();
    refreshPreview();
    emit templateChanged();
}

// Builds the rows anew from params_ and stores each editor in its entry. The lambdas capture the
// index, not the entry, because entries are replaced with the next template; the rows, and with
// them these connections, are then removed too.
void TemplateFiller::rebuildForm()
{
    // removeRow() also deletes the widgets of the row, so editor pointers taken from the previous
    // form are invalid after this.
    while (formLayout_->rowCount() > 0)
        formLayout_->removeRow(0);
    const HtmlParser parser(html_.toUtf8());
    for (int i = 0; i < params_.size(); ++i) {
        Param& p = params_[i];
        auto* row = new QWidget(form_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        // The list is read from the HTML again because Param does not keep it. A list gives a
        // combo box, a whole-text parameter a field of several lines, and the rest a single line.
        const std::vector<std::string> list = HtmlParser::listPropertyValues(parser.parameterAttribute(i, "list"));
        if (!list.empty()) {
            auto* combo = new QComboBox(row);
            // The blank first entry stands for "nothing chosen" and lets the user empty the
            // parameter again.
            combo->addItem(QString());
            for (const std::string& v : list)
                combo->addItem(fromUtf8(v));
            // Set before the signal is connected; otherwise filling the form would count as typing
            // and clear the parameter's data.
            combo->setCurrentText(p.text);
            connect(combo, &QComboBox::currentTextChanged, this, [this, i](const QString& t) { valueEdited(i, t); });
            p.editor = combo;
        } else if (p.wholeText) {
            auto* edit = new QPlainTextEdit(p.text, row);
            edit->setPlaceholderText(p.label);
            // Tab moves on to the next editor, as in the single-line fields, instead of inserting
            // a tab character.
            edit->setTabChangesFocus(true);
            edit->setMinimumHeight(edit->fontMetrics().lineSpacing() * 6);
            // This widget has no signal for user edits alone: textChanged also fires on
            // setPlainText(), which is why the handler checks syncing_.
            connect(edit, &QPlainTextEdit::textChanged, this, [this, i, edit] {
                if (!syncing_)
                    valueEdited(i, edit->toPlainText());
            });
            p.editor = edit;
        } else {
            auto* edit = new QLineEdit(p.text, row);
            edit->setPlaceholderText(p.label);
            // textEdited is emitted for typing but not for setText(), so this editor needs no
            // guard against programmatic changes.
            connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& t) { valueEdited(i, t); });
            p.editor = edit;
        }
        p.editor->setObjectName(QStringLiteral("parameter_%1").arg(i));
        h->addWidget(p.editor, 1);
        auto* more = new QToolButton(row);
        more->setText(QStringLiteral("..."));
        more->setToolTip(tr("Выбрать значение"));
        const QString name = p.name;
        connect(more, &QToolButton::clicked, this, [this, name, i] { emit requestEditor(name, uint(i)); });
        h->addWidget(more);
        formLayout_->addRow(p.label, row);
    }
}

void TemplateFiller::refreshPreview() { preview_->setHtml(filledTemplate(false)); }

// Empties the parameter in a separate parser and looks at what plain text remains. A paragraph
// holding just the parameter leaves nothing and gives true; "Complaints: " before it leaves text
// and gives false.
bool TemplateFiller::isWholeText(const HtmlParser& parser, int idx)
{
    // A lone plain parameter with nothing but markup around it is the record's whole text.
    if (parser.countParameters() != 1 || idx != 0 || parser.hasParameterAttribute(0, "list") ||
        parser.hasParameterAttribute(0, "format"))
        return false;
    HtmlParser rest(parser.readyHtml(false));
    rest.setDisplayText(0, std::string());
    return QString::fromStdString(rest.plainText()).trimmed().isEmpty();
}

bool TemplateFiller::isMultiLine(int idx) const { return idx >= 0 && idx < params_.size() && params_[idx].wholeText; }

void TemplateFiller::focusFirstEditor()
{
    if (QWidget* first = editor(0))
        first->setFocus(Qt::OtherFocusReason);
}

// Takes over what the user typed. The editor is not written back, since the text came from it and
// rewriting would move the cursor.
void TemplateFiller::valueEdited(int idx, const QString& text)
{
    Param& p = params_[idx];
    p.text = text;
    p.data.clear();  // typed by hand: no reference behind it
    // The shown text turns line breaks into blanks, so a text of several lines is kept in the data
    // as well, where setTemplate() finds it again.
    if (p.wholeText && text.contains(QLatin1Char('\n')))
        p.data = text;
    // Blanks alone do not fill a parameter; filledTemplate() then leaves the template's own
    // content in its place.
    p.filled = !text.trimmed().isEmpty();
    refreshPreview();
    emit templateChanged();
}

QList<int> TemplateFiller::findParameter(const QString& name) const
{
    QList<int> found;
    for (int i = 0; i < params_.size(); ++i)
        if (params_[i].name == name)
            found << i;
    return found;
}

QString TemplateFiller::parameterName(int idx) const { return idx >= 0 && idx < params_.size() ? params_[idx].name : QString(); }
QString TemplateFiller::parameterValue(int idx) const { return idx >= 0 && idx < params_.size() ? params_[idx].text : QString(); }
QString TemplateFiller::parameterData(int idx) const { return idx >= 0 && idx < params_.size() ? params_[idx].data : QString(); }
// The editor belongs to the form and lives until the next setTemplate(); a bad index gives null.
QWidget* TemplateFiller::editor(int idx) const { return idx >= 0 && idx < params_.size() ? params_[idx].editor : nullptr; }

// Sets a value from code and brings the editor in line without passing through valueEdited(),
// which would clear the data given here. Each kind of editor needs its own way of staying silent;
// the change is then reported once at the end.
bool TemplateFiller::setParameterValue(int idx, const QString& text, const QString& data)
{
    if (idx < 0 || idx >= params_.size())
        return false;
    Param& p = params_[idx];
    p.text = text;
    p.data = data;
    p.filled = !text.trimmed().isEmpty();
    if (auto* edit = qobject_cast<QLineEdit*>(p.editor)) {
        edit->setText(text);
        edit->setCursorPosition(0);  // the beginning of a long value is what reads
    } else if (auto* lines = qobject_cast<QPlainTextEdit*>(p.editor)) {
        syncing_ = true;
        lines->setPlainText(text);
        syncing_ = false;
    } else if (auto* combo = qobject_cast<QComboBox*>(p.editor)) {
        // currentTextChanged fires on programmatic changes too, so the combo is muted while its
        // text is set.
        const QSignalBlocker block(combo);
        combo->setCurrentText(text);
    }
    refreshPreview();
    emit templateChanged();
    return true;
}

// A template without parameters is filled as soon as it has any text, because the loop finds
// nothing to object to.
bool TemplateFiller::isFilled() const
{
    if (html_.trimmed().isEmpty())
        return false;
    for (const Param& p : params_)
        if (!p.filled)
            return false;
    return true;
}

// Starts from the original HTML on each call, so a value that was filled and then emptied leaves
// no trace in the result.
QString TemplateFiller::filledTemplate(bool withProperties) const
{
    HtmlParser parser(html_.toUtf8());
    for (int i = 0; i < params_.size() && i < parser.countParameters(); ++i) {
        const Param& p = params_[i];
        if (!p.filled)
            continue;
        parser.setDisplayText(i, utf8(p.text));
        parser.setParameterAttribute(i, "data", utf8(p.data));
    }
    return fromUtf8(parser.readyHtml(withProperties));
}

int TemplateFiller::MessageData(TEventNciParse*) { return 0; }
