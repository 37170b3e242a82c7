// The calc tool: runs a calc script on the server through the module's session.
#pragma once

#include "LiteModel.h"

#include <QByteArray>
#include <QString>

class COrvToolCalcExec : public COrvToolObject {
    Q_OBJECT
public:
    // Status() after Perform: 2 finished with a result, 1 finished without one, -1 failed.
    enum { Failed = -1, NoResult = 1, WithResult = 2 };

    explicit COrvToolCalcExec(COrvCliMod* module);
    ~COrvToolCalcExec() override;

    // The script: a fresh function name, its parameter list and its body (UTF-8).
    void SetText(const QByteArray& text) { text_ = text; }
    QByteArray Text() const { return text_; }
    // The caller's variants; the arguments a list with one element per parameter.
    void SetArguments(const CVar* arguments) { arguments_ = arguments; }
    void SetResult(CVar* result) { result_ = result; }
    CVar* Result() const { return result_; }
    // Why the last run failed; empty after a success.
    QString ErrorText() const { return error_; }

    // async false runs now; true also emits finished() from the event loop.
    bool Perform(bool async) override;

private:
    QByteArray text_;
    const CVar* arguments_ = nullptr;
    CVar* result_ = nullptr;
    QString error_;
};
