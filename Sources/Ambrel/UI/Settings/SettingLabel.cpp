/*
 * Stacks a bold 14-point title over a smaller, word-wrapped 12-point detail line in a margin-free
 * column. Only the detail label is kept as a member, so `setDetail` and `detail` can rewrite and
 * read it later; the title is fixed once built.
 */
#include "Ambrel/UI/Settings/SettingLabel.h"

#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/ThemeLabel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace amb {

SettingLabel::SettingLabel(const QString& title, const QString& detail, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(themeLabel(title, AxFont::system(14, QFont::Bold), Ax::text(), this));
    detail_ = themeLabel(detail, AxFont::system(12, QFont::Normal), Ax::text2(), this);
    detail_->setWordWrap(true);
    column->addWidget(detail_);
}

void SettingLabel::setDetail(const QString& detail) { detail_->setText(detail); }

QString SettingLabel::detail() const { return detail_->text(); }

} // namespace amb
