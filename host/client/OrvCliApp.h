// The host's application object, handed to every module window.
#pragma once

#include "OrvCliSes.h"
#include "StringParams.h"

#include <QObject>
#include <QPointer>

class COrvCliApp : public QObject {
    Q_OBJECT
public:
    // A null or unconnected session is allowed: the user parameters stay empty.
    explicit COrvCliApp(COrvCliSes* session, QObject* parent = nullptr);
    ~COrvCliApp() override;

    COrvCliSes* Ses() const;
    CStringParams* UserParams();
    const CStringParams* UserParams() const;

private:
    QPointer<COrvCliSes> session_;
    CStringParams userParams_;
};
