#pragma once

#include <QWidget>

class QLabel;

namespace amb {

// A setting's title over its detail line.
class SettingLabel : public QWidget {
public:
    SettingLabel(const QString& title, const QString& detail, QWidget* parent = nullptr);
    void setDetail(const QString& detail);
    QString detail() const;

private:
    QLabel* detail_;
};

} // namespace amb
