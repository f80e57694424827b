#include "support/uifixture.h"

#include "shell/form4.h"
#include "widgets/listbox.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QRegularExpression>
#include <QTest>

namespace karvelo::testing {

platform::MessageBoxes::Answer RecordingMessageBoxes::show(const QString& text, const QString& caption,
                                                           Buttons buttons, Icon icon) {
    shown.append({text, caption, buttons, icon});
    if (!answers.isEmpty())
        return answers.takeFirst();
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

// Reading through shown marks all boxes as looked at, so calling this also satisfies the fixture's
// check at its end.
QStringList RecordingMessageBoxes::texts() const {
    QStringList out;
    for (qsizetype i = 0; i < shown.size(); ++i)
        out << shown[i].text;
    return out;
}

bool RecordingProcessStarter::startDetached(const QString& programPath) {
    started << programPath;
    return succeed;
}

PdfPrinterProvider::PdfPrinterProvider() = default;

QString PdfPrinterProvider::defaultPrinterName() {
    // Counted before availability is checked, so a read that yields no name counts too.
    ++nameReads;
    return available ? name : QString();
}

std::unique_ptr<QPrinter> PdfPrinterProvider::defaultPrinter() {
    if (!available)
        return nullptr;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    // Zero-padded, so the first job is job001.pdf and jobs(), which sorts by name, returns them in
    // the order made while the count stays within three digits.
    printer->setOutputFileName(
        QDir(m_dir.path()).filePath(QStringLiteral("job%1.pdf").arg(++m_count, 3, 10, QChar(u'0'))));
    return printer;
}

QStringList PdfPrinterProvider::jobs() const {
    QStringList out;
    for (const QString& f : QDir(m_dir.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        out << QDir(m_dir.path()).filePath(f);
    return out;
}

UiFixture::UiFixture(bool smallAtlas) {
    // Every warning but the offscreen platform's word that it cannot raise a window or the like.
    if (QTest::currentTestFunction())
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support )")));
    // With false, no rows are written here; the test creates its own atlas before it calls main().
    if (smallAtlas)
        atlas.createSmallAtlas();
    context.programFolder = atlas.folder();
    context.password = mapdb::PasswordSetting::defaultPassword();
    context.messages = &messages;
    context.processes = &processes;
    context.printer = &printer;
    context.isOrdinaryFile = [](const QString& path) { return QFileInfo(path).isFile(); };
    context.endProgram = [this] { ++programEnds; };
    windows = std::make_unique<shell::Windows>(context);
}

UiFixture::~UiFixture() {
    // The windows go first, so that a box shown while they close is still recorded and counted
    // below.
    windows.reset();
    // A box the test did not look at: a warning or a failure the user would have seen, and the test not.
    const QList<RecordingMessageBoxes::Shown> unexpected = messages.shown.unlooked();
    if (unexpected.isEmpty() || !QTest::currentTestFunction() || QTest::currentTestFailed())
        return;
    QStringList texts;
    for (const RecordingMessageBoxes::Shown& box : unexpected)
        texts << box.text;
    QTest::qFail(qPrintable(QStringLiteral("message boxes the test did not look at: ") + texts.join(u" | ")),
                 __FILE__, __LINE__);
}

shell::Form4* UiFixture::main() {
    return windows->form4();
}

QStringList listTexts(const shell::Form4* main) {
    QStringList out;
    for (int i = 0; i < main->placeList().List1->ListCount(); ++i)
        out << main->placeList().List1->List(i);
    return out;
}

bool pick(shell::Form4* main, const QString& name) {
    // indexOf gives -1 for a missing name, and the selection then stays as it was.
    const int at = listTexts(main).indexOf(name);
    if (at >= 0)
        main->placeList().List1->setListIndex(at);
    return at >= 0;
}

void flushDeletes() {
    // Deferred deletes are not handled by a plain processEvents(), so they are sent explicitly; a
    // null receiver means every object's.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void typeText(QWidget* widget, const QString& text) {
    // The character travels as the event's text, so letters without a Qt key code of their own
    // arrive as well.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace karvelo::testing
