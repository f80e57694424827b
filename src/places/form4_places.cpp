// The main window's place list: the fills, the search, and adding, renaming and deleting places.
#include "shell/form4.h"

#include "mapdb/numbers.h"
#include "mapdb/statements.h"
#include "places/searchterms.h"
#include "platform/messageboxes.h"
#include "shell/appcontext.h"
#include "shell/controls.h"
#include "shell/windows.h"

#include <QLineEdit>

namespace karvelo::shell {

using mapdb::leadingNumber;
namespace statements = mapdb::statements;

namespace {

const QString plainSuffix = QStringLiteral(" ADET KAYIT");
const QString foundSuffix = QStringLiteral(" ADET KAYIT BULUNDU");

} // namespace

void Form4::walkPlaces(mapdb::Recordset& places) {
    if (places.isBOF() && places.isEOF())
        return;
    const int name = places.columnIndex(QStringLiteral("konad"));
    const int sheet = places.columnIndex(QStringLiteral("konres"));
    // Every row from the first to the last, as one block where the recordset keeps it so: the list then
    // shares the recordset's names and sheet numbers instead of copying a million of them.
    const std::optional<mapdb::ColumnValues::TextBlock> names = places.textBlock(name);
    const std::optional<QList<std::int32_t>> sheets = places.narrowBlock(sheet);
    if (names && sheets) {
        ListBox::Fill fill(*List1);
        List1->addUtf8Items(names->bytes, names->ends, *sheets);
        return;
    }
    ListBox::Fill fill(*List1, places.rowCount());
    // The rows are already in memory; reading them by index walks them from first to last.
    for (int row = 0; row < places.rowCount(); ++row) {
        List1->addUtf8Item(places.utf8View(row, name));
        List1->setItemData(List1->NewIndex(), static_cast<std::int32_t>(places.integer(row, sheet)));
    }
}

void Form4::fillOwn(const mapdb::Statement& statement) {
    List1->Clear();
    sql = statement.text;
    const auto own = db->OpenRecordset(statement);
    walkPlaces(*own);
    setCountLabel(foundSuffix);
}

bool Form4::fillIntoRs(const mapdb::Statement& statement, const QString& suffix) {
    List1->Clear();
    sql = statement.text;
    rs = db->OpenRecordset(statement);
    if (rs->RecordCount() == 0)
        return false;
    walkPlaces(*rs);
    setCountLabel(suffix);
    return true;
}

void Form4::listele() {
    guarded([this] { fillIntoRs(statements::allPlaces(), plainSuffix); });
}

void Form4::harita() {
    if (Text2->text().isEmpty())
        return;
    guarded([this] { fillOwn(statements::placesOnSheet(leadingNumber(Text2->text()))); });
}

void Form4::Command1_Click(int index) {
    if (index == 28) {
        listele();
        return;
    }
    if (index == 29) {
        harita();
        return;
    }
    guarded([this, index] { fillIntoRs(statements::placesByLetter(Command1[index]->text()), foundSuffix); });
}

void Form4::Command5_Click() {
    const QString text = Text6->text();
    if (text.isEmpty())
        return;
    const places::SearchTerms terms = places::splitSearchTerms(text);
    guarded([&] { fillOwn(statements::search(terms.first, terms.second)); });
}

void Form4::Text6_KeyUp(int key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        Command5_Click();
}

void Form4::Text3_KeyUp(int, Qt::KeyboardModifiers) {}

std::optional<QString> Form4::nameOfPlaceToChange() {
    const auto stored = db->OpenRecordset(statements::placeByNumber(Text4->text()));
    if (stored->RecordCount() == 0)
        return std::nullopt;
    const QString storedName = stored->Fields(QStringLiteral("konad")).toText();
    const int selected = List1->ListIndex();
    if (selected >= 0 && List1->List(selected) == storedName &&
        List1->ItemData(selected) == stored->Fields(QStringLiteral("konres")).toInt32())
        return List1->List(selected);
    return storedName;
}

void Form4::Command6_Click() {
    const bool ready = !Text3->text().isEmpty() && !Text2->text().isEmpty() && Image1->handle() != 0;
    if (!ready)
        return;
    const QString name = Text3->text();
    const QString question =
        List1->Text() == name
            ? name + QStringLiteral(", İsimli Bilgi Kayıtlarınızda Mevcut.") + QStringLiteral("\r\n") +
                  QStringLiteral("Yine de, Yandaki Harita Bilgisi Dahilinde Kaydetmek mi İstiyorsunuz?")
            : name + QStringLiteral(", İsimli Kayıdı") + QStringLiteral("\r\n") +
                  QStringLiteral("Yandaki Harita Bilgisi Dahilinde Kaydetmek mi İstiyorsunuz?");
    auto& messages = *m_windows.context().messages;
    if (messages.ask(question) == platform::MessageBoxes::Answer::No)
        return;
    const bool added = guarded([&] {
        // Reading the highest number and storing the new row in one write transaction: two atlases on
        // the same file can never hand out the same number.
        db->BeginTrans();
        const mapdb::Statement highest = statements::placesByNumberDescending();
        sql = highest.text;
        rs = db->OpenRecordset(highest);
        std::int32_t top = 0;
        if (rs->RecordCount() != 0) {
            rs->MoveFirst();
            top = rs->Fields(QStringLiteral("konno")).toInt32();
        }
        rs = db->OpenRecordset(QString::fromLatin1(statements::placeTable));
        rs->AddNew();
        rs->Fields(QStringLiteral("konno")).setValue(top + 1);
        rs->Fields(QStringLiteral("konad")).setValue(name);
        rs->Fields(QStringLiteral("konres")).setValue(static_cast<double>(leadingNumber(Text2->text())));
        rs->Update();
        db->CommitTrans();
    });
    if (!added)
        return;
    harita();
    setCountLabel(plainSuffix);
    messages.tell(QStringLiteral("KAYDINIZ EKLENDİ, LİSTEDEN SEÇEREK GÖREBİLİRSİNİZ."));
}

void Form4::changePickedPlace(const QString& questionEnd, const std::function<void()>& write) {
    if (Text4->text().isEmpty())
        return;
    std::optional<QString> oldName;
    if (!guarded([&] { oldName = nameOfPlaceToChange(); }) || !oldName)
        return;
    const QString question =
        *oldName + QStringLiteral(", İsimli Kayıdı") + QStringLiteral("\r\n") + questionEnd;
    if (m_windows.context().messages->ask(question) == platform::MessageBoxes::Answer::No)
        return;
    if (!guarded(write))
        return;
    harita();
    setCountLabel(plainSuffix);
}

void Form4::Command4_Click() {
    changePickedPlace(Text3->text() + QStringLiteral(", Olarak Değiştirmek mi İstiyorsunuz?"), [this] {
        const mapdb::Statement place = statements::placeByNumber(Text4->text());
        sql = place.text;
        rs = db->OpenRecordset(place);
        if (rs->RecordCount() != 0) {
            rs->Edit();
            rs->Fields(QStringLiteral("konad")).setValue(Text3->text());
            rs->Update();
        }
    });
}

void Form4::Command7_Click() {
    changePickedPlace(QStringLiteral("Silmek mi İstiyorsunuz?"), [this] {
        const mapdb::Statement remove = statements::deletePlace(leadingNumber(Text4->text()));
        sql = remove.text;
        db->Execute(remove);
    });
}

} // namespace karvelo::shell
