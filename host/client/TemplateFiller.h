// The parameter form of a record template: one editor per parameter and a
// preview of the filled text.
#pragma once

#include <QList>
#include <QString>
#include <QVector>
#include <QWidget>

class COrvCliMod;
class HtmlParser;
class QFormLayout;
class QSplitter;
class QTextBrowser;
struct TEventNciParse;

class TemplateFiller : public QWidget {
    Q_OBJECT
public:
    explicit TemplateFiller(QWidget* parent = nullptr);
    ~TemplateFiller() override;

    void setModule(COrvCliMod* module) { module_ = module; }
    COrvCliMod* module() const { return module_; }
    // Vertical: the preview above the form; horizontal: beside it.
    void setOrientation(Qt::Orientation orientation);

    // The template's html (decoded text); an empty text leaves no template.
    // A parameter that carries a "data" attribute counts as filled with its shown text.
    void setTemplate(const QString& html);
    QString templateHtml() const { return html_; }

    int countParameters() const { return params_.size(); }
    // Indexes of the parameters of that name, in document order.
    QList<int> findParameter(const QString& name) const;
    QString parameterName(int idx) const;
    QString parameterValue(int idx) const;
    QString parameterData(int idx) const;
    // Fills a parameter (an empty text empties it); false for a bad index.
    bool setParameterValue(int idx, const QString& text, const QString& data);

    // A template is chosen, it is not empty, and every parameter is filled.
    bool isFilled() const;
    // The template with every filled parameter's text and data; with true the
    // template properties lead it.
    QString filledTemplate(bool withProperties) const;

    // Change notifications of the parameter tables; nothing to follow yet.
    int MessageData(TEventNciParse* note);

    QWidget* editor(int idx) const;
    // The parameter is the record's whole text, edited in a field of several lines.
    bool isMultiLine(int idx) const;
    // The first parameter's editor takes the keyboard focus.
    void focusFirstEditor();

signals:
    void templateChanged();
    void requestEditor(const QString& parameterName, uint idx);

private:
    struct Param {
        QString name;
        QString label;
        QString text;
        QString data;
        bool filled = false;
        bool wholeText = false;
        QWidget* editor = nullptr;
    };
    static bool isWholeText(const HtmlParser& parser, int idx);
    void rebuildForm();
    void refreshPreview();
    void valueEdited(int idx, const QString& text);

    COrvCliMod* module_ = nullptr;
    QString html_;
    QVector<Param> params_;
    QSplitter* splitter_ = nullptr;
    QTextBrowser* preview_ = nullptr;
    QWidget* form_ = nullptr;
    QFormLayout* formLayout_ = nullptr;
    bool syncing_ = false;  // an editor is being set from a value, not typed into
};
