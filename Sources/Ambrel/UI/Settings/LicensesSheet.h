#pragma once

#include <QDialog>

#include <filesystem>
#include <string>
#include <vector>

namespace amb {

// The licence notices of the libraries Ambrel's programs link, read from the resources each time the sheet is
// built; a notice that cannot be read shows where it should have been.
class LicensesSheet : public QDialog {
public:
    struct Entry {
        std::string id;
        // The work, what it is and its licence; shown as it is.
        std::string what;
        std::string text;
        bool operator==(const Entry&) const = default;
    };

    // `resources` is the folder that holds "Licenses/<id>-LICENSE.txt".
    explicit LicensesSheet(std::filesystem::path resources, QWidget* parent = nullptr);

    static std::vector<Entry> entries(const std::filesystem::path& resources);
    // The file's text when it reads as UTF-8, else "(licence text not found in this build — see …)".
    static std::string readNotice(const std::filesystem::path& resources, const std::string& relativePath);

protected:
    // Return closes the sheet like its "Done" button.
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace amb
