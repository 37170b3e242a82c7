// Named text parameters (the user parameters of the host application).
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class CStringParams {
public:
    QString getValue(const QString& key, const QString& defaultValue) const;
    void setValue(const QString& key, const QString& value);
    bool contains(const QString& key) const;
    QStringList keys() const;

private:
    QMap<QString, QString> values_;
};
