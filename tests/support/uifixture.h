#pragma once

#include "support/fixture.h"

#include "mapdb/passwordsetting.h"

#include "places/placelist.h"
#include "platform/messageboxes.h"
#include "platform/processstarter.h"
#include "shell/form4.h"
#include "shell/windows.h"
#include "viewer/printing.h"
#include "viewer/sheetviewer.h"
#include "widgets/appcontext.h"

#include <QList>
#include <QStringList>

#include <memory>

namespace karvelo::testing {

// Answers message boxes from a queue (Yes, or OK, when the queue is empty) and records each box. A test
// looks at the boxes through shown or texts(); a box shown after the test last looked is one it did not
// expect, and fails the test when its fixture ends (see UiFixture).
class RecordingMessageBoxes : public platform::MessageBoxes {
public:
    struct Shown {
        QString text;
        QString caption;
        Buttons buttons;
        Icon icon;
    };
    // The boxes in the order shown. Every read counts as looking at all of them; clear() sets them aside.
    class ShownBoxes {
    public:
        qsizetype size() const { return looked().size(); }
        bool isEmpty() const { return looked().isEmpty(); }
        const Shown& first() const { return looked().first(); }
        const Shown& last() const { return looked().last(); }
        const Shown& operator[](qsizetype i) const { return looked()[i]; }
        void clear() {
            m_boxes.clear();
            m_looked = 0;
        }
        void append(const Shown& box) { m_boxes.append(box); }
        // What no test has looked at yet, without looking.
        QList<Shown> unlooked() const { return m_boxes.mid(m_looked); }

    private:
        const QList<Shown>& looked() const {
            m_looked = m_boxes.size();
            return m_boxes;
        }
        QList<Shown> m_boxes;
        mutable qsizetype m_looked = 0;
    };
    ShownBoxes shown;
    QList<Answer> answers;

    Answer show(const QString& text, const QString& caption, Buttons buttons, Icon icon) override;
    QStringList texts() const;
};

class RecordingProcessStarter : public platform::ProcessStarter {
public:
    QStringList started;
    bool succeed = true;
    bool startDetached(const QString& programPath) override;
};

// A printer that writes each job as a PDF file into a folder of its own.
class PdfPrinterProvider : public viewer::PrinterProvider {
public:
    PdfPrinterProvider();
    QString name = QStringLiteral("PDF-Deneme");
    bool available = true;
    QString folder() const { return m_dir.path(); }
    QStringList jobs() const; // the PDF files written, oldest first
    int nameReads = 0;

    QString defaultPrinterName() override;
    std::unique_ptr<QPrinter> defaultPrinter() override;

private:
    QTemporaryDir m_dir;
    int m_count = 0;
};

// A program folder with a small atlas, fakes for every seam, and the program-wide windows. Inside a test
// function, a Qt warning fails the test (QTest::ignoreMessage for one it expects), and so does, when the
// fixture ends, a message box the test never looked at.
class UiFixture {
public:
    explicit UiFixture(bool smallAtlas = true);
    ~UiFixture();

    AtlasFixture atlas;
    RecordingMessageBoxes messages;
    RecordingProcessStarter processes;
    PdfPrinterProvider printer;
    widgets::AppContext context;
    std::unique_ptr<shell::Windows> windows;
    int programEnds = 0;

    // The main window after its start-up (nullptr when it could not start).
    shell::Form4* main();
};

// The place list's entries, top to bottom.
QStringList listTexts(const shell::Form4* main);
// Selects the first entry with this text, as a user's click would; false when there is none.
bool pick(shell::Form4* main, const QString& name);

// Lets closed windows go, as the event loop would.
void flushDeletes();

// Types text into a widget one character at a time, as a keyboard would (Turkish letters included).
void typeText(QWidget* widget, const QString& text);

} // namespace karvelo::testing
