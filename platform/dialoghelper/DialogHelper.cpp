// corvane-dialog: shows one modal dialog for a library that lives inside a
// host application and must not start a GUI toolkit there.
//
//   corvane-dialog open|save --title T --filter-name N --filter-pattern P
//                  --default-suffix S [--parent WINDOW-ID]
//   corvane-dialog message --title T --text X [--icon warning|information]
//
// A chosen path goes to standard output in the file system's encoding,
// followed by a NUL. Exit status: 0 chosen or shown, 1 cancelled, 2 wrong
// arguments.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QWindow>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kChosen = 0;
constexpr int kCancelled = 1;
constexpr int kUsage = 2;

bool ParseOptions(int argc, char** argv, std::map<std::string, QString>& options)
{
    for (int i = 2; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name.rfind("--", 0) != 0 || i + 1 >= argc)
            return false;
        options[name.substr(2)] = QString::fromUtf8(argv[i + 1]);
    }
    return true;
}

// Keeps the dialog above the host's window when the host gave one.
void AttachToParent(QWidget& dialog, const QString& parentId)
{
    bool ok = false;
    const qulonglong id = parentId.toULongLong(&ok);
    if (!ok || id == 0)
        return;
    dialog.winId();
    if (QWindow* parent = QWindow::fromWinId(static_cast<WId>(id)); parent && dialog.windowHandle())
        dialog.windowHandle()->setTransientParent(parent);
}

int RunFileDialog(bool save, std::map<std::string, QString>& options)
{
    QFileDialog dialog(nullptr, options["title"]);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt takes the patterns from the parentheses of the filter's name.
    QString filter = options["filter-name"];
    if (!filter.contains('(') && !options["filter-pattern"].isEmpty())
        filter = (filter.isEmpty() ? options["filter-pattern"] : filter) + QStringLiteral(" (") +
                 options["filter-pattern"] + ")";
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    if (!options["default-suffix"].isEmpty())
        dialog.setDefaultSuffix(options["default-suffix"]);
    AttachToParent(dialog, options["parent"]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return kCancelled;
    const QByteArray path = QFile::encodeName(dialog.selectedFiles().first());
    std::fwrite(path.constData(), 1, static_cast<size_t>(path.size()), stdout);
    std::fputc('\0', stdout);
    std::fflush(stdout);
    return kChosen;
}

int RunMessage(std::map<std::string, QString>& options)
{
    const QMessageBox::Icon icon =
        options["icon"] == QStringLiteral("information") ? QMessageBox::Information : QMessageBox::Warning;
    QMessageBox box(icon, options["title"], options["text"], QMessageBox::Ok);
    box.exec();
    return kChosen;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return kUsage;
    const std::string kind = argv[1];
    std::map<std::string, QString> options;
    if ((kind != "open" && kind != "save" && kind != "message") || !ParseOptions(argc, argv, options))
        return kUsage;
    QApplication application(argc, argv);
    if (kind == "message")
        return RunMessage(options);
    return RunFileDialog(kind == "save", options);
}
