/*
 * Lays out a SettingLabel that takes all spare width beside a vertically centred checkbox. User
 * flips are forwarded through the optional `toggled` callback. `setOn` changes the box with its
 * signals blocked, so the owner can push model values back in without them coming back as user
 * changes.
 */
#include "Ambrel/UI/Settings/SettingToggle.h"

#include "Ambrel/UI/Settings/SettingLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QSignalBlocker>

namespace amb {

SettingToggle::SettingToggle(const QString& title, const QString& detail, bool isOn, QWidget* parent)
    : QWidget(parent), label_(new SettingLabel(title, detail, this)), switch_(new QCheckBox(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(label_, 1);
    row->addSpacing(8);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    // The title is the switch's own name for accessibility; on screen the label beside it says it.
    switch_->setAccessibleName(title);
    switch_->setChecked(isOn);
    // `toggled` may be left empty; calling an empty std::function throws, so the check guards the
    // forward.
    QObject::connect(switch_, &QCheckBox::toggled, this, [this](bool on) {
        if (toggled)
            toggled(on);
    });
}

bool SettingToggle::isOn() const { return switch_->isChecked(); }

void SettingToggle::setOn(bool on)
{
    // Blocks QCheckBox::toggled for this scope, so a programmatic change never reaches `toggled`
    // and cannot loop back into the owner's model.
    const QSignalBlocker quiet(switch_);
    switch_->setChecked(on);
}

void SettingToggle::setDetail(const QString& detail) { label_->setDetail(detail); }

void SettingToggle::setSwitchEnabled(bool enabled) { switch_->setEnabled(enabled); }

} // namespace amb
