/*
 * Builds the restore-image picker shown during setup. While the model checks an image it shows
 * only a progress bar and a note. Otherwise it lists up to three found images, each with a "Use
 * This" button, then buttons to choose a file or look again. In Simulation it also reports the
 * last checked image with its checksum. Every button reaches the model through a weak pointer, so
 * none does anything once the model is gone.
 */
#include "Ambrel/UI/Setup/LocalImageControls.h"

#include "AmbCore/Support/Folders.h"
#include "AmbCore/Support/Localization.h"
#include "AmbQtCore/Detached.h"
#include "AmbVM/LocalImages/LocalRestoreImage.h"
#include "Ambrel/App/AppModel.h"
#include "Ambrel/App/RestoreImagePlace.h"
#include "Ambrel/UI/Setup/SetupWidgets.h"
#include "Ambrel/UI/Theme/Ax.h"
#include "Ambrel/UI/Theme/AxButton.h"
#include "Ambrel/UI/Theme/AxFont.h"
#include "Ambrel/UI/Theme/CrowProgressBar.h"

namespace amb {
namespace {

using namespace SetupWidgets;
namespace fs = std::filesystem;

// Hands the chosen file to the model's coroutine; the result is discarded, and nothing happens if
// the model is already gone.
QCoro::Task<void> use(std::weak_ptr<AppModel> weak, fs::path file)
{
    if (auto model = weak.lock())
        (void)co_await model->useLocalRestoreImage(std::move(file));
}

QLabel* elided(const std::string& value, const QFont& font, const QColor& colour)
{
    // Styled like a wrapped label but kept to one line with a 40 px floor, so a long name is cut
    // at the row's width while the tooltip keeps the whole text.
    QLabel* label = wrapped(value, font, colour);
    label->setWordWrap(false);
    label->setMinimumWidth(40);
    label->setToolTip(text(value));
    return label;
}

} // namespace

std::string LocalImageControls::whereText(const fs::path& file)
{
    // Names the file's place relative to the default volume folders and the home folder.
    return RestoreImagePlace::whereText(file, LocalRestoreImage::defaultVolumeFolders(), Folders::home());
}

LocalImageControls::LocalImageControls(AppModel& model, bool simulation, QWidget* parent) : QWidget(parent)
{
    auto* layout = column(8, this);
    layout->addWidget(wrapped(simulation ? L("Restore image file (tests the import; nothing is installed in Simulation)")
                                         : L("Already have the restore image? For example on an external drive:"),
                              AxFont::system(13, QFont::Bold), Ax::textSoft()));
    // A running check replaces every other control with its progress bar, so no other image can be
    // chosen meanwhile.
    if (const auto& check = model.localImageCheck.get()) {
        layout->addWidget(new CrowProgressBar(*check));
        layout->addWidget(wrapped(L("Checking the restore image…"), AxFont::system(12, QFont::Normal), Ax::text2()));
        return;
    }
    std::weak_ptr<AppModel> weak = model.weak_from_this();
    const auto& found = model.localImageCandidates.get();
    // At most three candidates, in the model's order; any others are not shown.
    for (std::size_t i = 0; i < found.size() && i < 3; ++i) {
        // Copied by value, so each button's lambda owns its own path.
        const fs::path file = found[i];
        auto* line = row(10);
        auto* names = column(1);
        names->addWidget(elided(file.filename().string(), AxFont::system(13, QFont::Bold), Ax::text()));
        names->addWidget(elided(whereText(file), AxFont::system(12, QFont::Normal), Ax::text2()));
        line->addLayout(names, 1);
        line->addSpacing(8);
        line->addWidget(button(false, L("Use This"), AxButtonSize::mini,
                               [weak, file] { startDetached(use(weak, file), "use a restore image"); }));
        layout->addLayout(line);
    }
    auto* buttons = row(10);
    buttons->addWidget(button(false, L("Choose a Restore Image File…"), AxButtonSize::mini, [weak] {
        if (auto m = weak.lock())
            m->chooseLocalRestoreImage();
    }));
    buttons->addWidget(button(false, L("Look Again"), AxButtonSize::mini, [weak] {
        if (auto m = weak.lock())
            m->findLocalRestoreImages();
    }));
    buttons->addStretch();
    layout->addLayout(buttons);
    // Only Simulation reports the checked image here; the report is skipped when no image has been
    // checked.
    if (simulation) {
        if (const auto& image = model.localImage.get())
            layout->addWidget(wrapped(L("Checked: {} — {}.", image->summary(), AppModel::checksumText(image->checksum)),
                                      AxFont::system(12, QFont::Bold), Ax::Status::worksText()));
    }
}

} // namespace amb
