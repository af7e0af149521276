#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;

namespace amb {

class SettingLabel;

// A setting with a switch at its trailing edge. The owner keeps the value: `toggled` reports the user's flip.
class SettingToggle : public QWidget {
public:
    SettingToggle(const QString& title, const QString& detail, bool isOn, QWidget* parent = nullptr);

    std::function<void(bool on)> toggled;

    bool isOn() const;
    void setOn(bool on);
    void setDetail(const QString& detail);
    void setSwitchEnabled(bool enabled);
    QCheckBox* switchButton() const { return switch_; }
    SettingLabel* label() const { return label_; }

private:
    SettingLabel* label_;
    QCheckBox* switch_;
};

} // namespace amb
