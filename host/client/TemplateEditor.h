// The template body editor: rich text with parameters inserted from the
// template-parameter tables. The properties comment that leads a template's
// html is not the editor's business: it is kept aside and handed back as it came.
#pragma once

#include <kel.h>

#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QWidget>

class QTextCodec;
class QTextEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class TemplateEditor : public QWidget {
    Q_OBJECT
public:
    explicit TemplateEditor(QWidget* parent = nullptr);
    ~TemplateEditor() override;

    void setTextCodec(QTextCodec* codec);
    // Rows of "TemplateParamCategories" (KeyLink, ParentKey, nameLoc) and of
    // "TemplateParams" (KeyLink, CategoryKey, nameLoc, html); borrowed.
    void setCatsParametersTable(CModelTable* table);
    void setParametersTable(CModelTable* table);
    // Names of the parameters that may be inserted (the first parameter of a
    // parameter's html); an empty list offers every parameter.
    void setParameterFilter(const QStringList& names);
    QStringList parameterFilter() const { return filter_; }
    // The parameter tables changed: one row (null: unknown) or all of them.
    void updateParameters(MDRData* row);
    void reloadParameters();

    // The whole html of a template, properties comment included.
    void setTemplateText(const QString& html);
    QString templateText() const;
    void clearTemplateText();

    // Inserts the parameter with that KeyLink at the cursor; false when there
    // is no such parameter or its html holds no parameter.
    bool insertParameter(const QByteArray& keyLink);

    QTextEdit* textEdit() const { return edit_; }
    QTreeWidget* parametersTree() const { return tree_; }

signals:
    // Emitted on every change the user makes, with templateText().
    void templateChanged(const QString& html);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textEdited();
    void charFormatChanged(const QTextCharFormat& format);
    void insertCurrentParameter();
    // Gives parameter anchors their look after a load.
    void styleParameters();
    QTextCharFormat parameterFormat(const QString& href) const;
    int nextParameterIndex() const;
    QString bodyHtml() const;
    // Qt's html import of the body, with the blanks, tabs and empty
    // paragraphs of our markup kept.
    void loadBody(const QString& body);
    QString decode(const QByteArray& bytes) const;
    void toggle(QToolButton* button);

    QTextEdit* edit_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QToolButton* bold_ = nullptr;
    QToolButton* italic_ = nullptr;
    QToolButton* underline_ = nullptr;
    QToolButton* insert_ = nullptr;
    QTextCodec* codec_ = nullptr;
    CModelTable* cats_ = nullptr;
    CModelTable* params_ = nullptr;
    QStringList filter_;
    QString props_;     // the leading properties comment, exactly as given
    QString original_;  // the body as given, handed back until the user edits it
    bool loading_ = false;
    bool edited_ = false;  // changed since the last load
};
