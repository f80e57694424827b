// The main window's place list: the fills, the search, and adding, renaming and deleting places.
#include "shell/form4.h"

#include "mapdb/numbers.h"
#include "mapdb/schema.h"
#include "mapdb/statements.h"
#include "places/searchterms.h"
#include "platform/messageboxes.h"
#include "shell/appcontext.h"
#include "shell/controls.h"
#include "shell/windows.h"

#include <QLineEdit>

namespace karvelo::shell {

using mapdb::decimalText;
using mapdb::leadingNumber;
namespace statements = mapdb::statements;

namespace {

// setCountLabel takes one of these two endings. The full list and the relisting after a change use
// the first; the letter buttons, the sheet list and the search use the second.
const QString plainSuffix = QStringLiteral(" ADET KAYIT");
const QString foundSuffix = QStringLiteral(" ADET KAYIT BULUNDU");

} // namespace

// Fills List1 with the names and keeps each place's sheet number as item data, which placeToChange
// later compares to tell places of the same name apart. It doesn't clear the list: both callers do
// that first. An empty recordset returns before any column is looked up.
void Form4::walkPlaces(mapdb::Recordset& places) {
    if (places.isBOF() && places.isEOF())
        return;
    const int name = places.columnIndex(QStringLiteral("konad"));
    const int sheet = places.columnIndex(QStringLiteral("konres"));
    // Every row from the first to the last, as one block where the recordset keeps it so: the list then
    // shares the recordset's names and sheet numbers instead of copying a million of them.
    const std::optional<mapdb::ColumnValues::TextBlock> names = places.textBlock(name);
    const std::optional<QList<std::int32_t>> sheets = places.narrowBlock(sheet);
    // Both columns must come as blocks. If either is missing, the row loop below handles the whole
    // recordset, so names and sheet numbers can't get out of step.
    if (names && sheets) {
        ListBox::Fill fill(*List1);
        List1->addUtf8Items(names->bytes, names->ends, *sheets);
        return;
    }
    ListBox::Fill fill(*List1, places.rowCount());
    // The rows are already in memory; reading them by index walks them from first to last.
    for (int row = 0; row < places.rowCount(); ++row) {
        List1->addUtf8Item(places.utf8View(row, name));
        // NewIndex is read straight after the add, so the sheet number lands on the name just
        // appended. Another add between the two lines would break the pairing.
        List1->setItemData(List1->NewIndex(), static_cast<std::int32_t>(places.integer(row, sheet)));
    }
}

// Fills the list from a recordset of its own that ends with this call: sql changes, but rs keeps
// what it held. The count label is written for an empty result too, unlike in fillIntoRs.
void Form4::fillOwn(const mapdb::Statement& statement) {
    List1->Clear();
    sql = statement.text;
    const auto own = db->OpenRecordset(statement);
    walkPlaces(*own);
    setCountLabel(foundSuffix);
}

// Like fillOwn, but the recordset stays in rs after the call. With no rows the list is left empty,
// rs holds the empty recordset, the label keeps its former text and the result is false.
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

// Lists the places on the sheet whose number stands in Text2; with Text2 empty the current list
// stays. Adding, renaming and deleting also call it to show the list anew.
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
    // The remaining buttons carry their letter as caption, and that caption goes into the query.
    // Changing a caption therefore changes what its button finds.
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

// Finds the stored row that Text4's number means. Several rows may share a number, so the one
// matching the selected entry in both name and sheet wins. If number 7 belongs to ADA on sheet 3
// and OVA on sheet 5, selecting OVA of sheet 5 picks the second row. With nothing selected, or no
// match, the first row is taken.
std::optional<Form4::PlaceToChange> Form4::placeToChange() {
    const auto stored = db->OpenRecordset(statements::placeByNumber(Text4->text()));
    if (stored->RecordCount() == 0)
        return std::nullopt;
    const int selected = List1->ListIndex();
    stored->MoveFirst();
    bool picked = false;
    for (; selected >= 0 && !stored->isEOF(); stored->MoveNext()) {
        if (List1->List(selected) == stored->Fields(QStringLiteral("konad")).toText() &&
            List1->ItemData(selected) == stored->Fields(QStringLiteral("konres")).toInt32()) {
            picked = true;
            break;
        }
    }
    // A search without a match has run past the last row, so the recordset must return to the
    // first before its fields are read.
    if (!picked)
        stored->MoveFirst();
    // The stored values are kept as they are beside the displayed name, because Command7_Click
    // hands them to the delete statement.
    const QVariant storedName = stored->Fields(QStringLiteral("konad")).Value();
    return PlaceToChange{picked ? List1->List(selected) : storedName.toString(), stored->Bookmark(),
                         stored->Fields(QStringLiteral("konno")).Value(), storedName};
}

void Form4::Command6_Click() {
    if (Text3->text().isEmpty() || Text2->text().isEmpty())
        return;
    auto& messages = *m_windows.context().messages;
    // Text2 names a sheet that was found; only its picture could not be shown, and that was told then.
    if (Image1->handle() == 0) {
        messages.tell(QStringLiteral("Kayıt eklenemedi: yandaki harita boş, çünkü %1 numaralı paftanın resmi "
                                     "gösterilemedi.")
                          .arg(Text2->text()),
                      platform::MessageBoxes::Icon::Warning);
        return;
    }
    const QString name = Text3->text();
    // Only the wording depends on whether the name equals List1's text. A name already present can
    // still be added once the user agrees.
    const QString question =
        List1->Text() == name
            ? name + QStringLiteral(", İsimli Bilgi Kayıtlarınızda Mevcut.") + QStringLiteral("\r\n") +
                  QStringLiteral("Yine de, Yandaki Harita Bilgisi Dahilinde Kaydetmek mi İstiyorsunuz?")
            : name + QStringLiteral(", İsimli Kayıdı") + QStringLiteral("\r\n") +
                  QStringLiteral("Yandaki Harita Bilgisi Dahilinde Kaydetmek mi İstiyorsunuz?");
    if (messages.ask(question) == platform::MessageBoxes::Answer::No)
        return;
    // Declared outside the guarded body because the messages after it need both values.
    std::optional<std::int64_t> highest;
    std::optional<std::int64_t> next;
    const bool added = guarded([&] {
        // Checked before BeginTrans, so a refused name leaves no transaction open.
        mapdb::checkPlaceNameLength(name);
        // Reading the highest number and storing the new row in one write transaction: two atlases on
        // the same file can never hand out the same number.
        db->BeginTrans();
        const mapdb::Statement highestFirst = statements::placesByNumberDescending();
        sql = highestFirst.text;
        rs = db->OpenRecordset(highestFirst);
        // Every stored number counts, in 64 bits: old data may hold texts, fractions and numbers past
        // 32 bits, and the engine orders texts above all numbers.
        if (rs->RecordCount() != 0) {
            rs->MoveFirst();
            const int column = rs->columnIndex(QStringLiteral("konno"));
            for (int row = 0; row < rs->rowCount(); ++row) {
                const auto value = mapdb::placeNumberValue(rs->value(row, column));
                // Takes the maximum over all rows instead of trusting the first. Rows yielding 12,
                // nothing and 40 give 40; a row without a usable number is skipped.
                if (value && (!highest || *value > *highest))
                    highest = value;
            }
        }
        next = mapdb::nextPlaceNumber(highest);
        if (!next) {
            db->Rollback();
            return;
        }
        rs = db->OpenRecordset(QString::fromLatin1(statements::placeTable));
        rs->AddNew();
        rs->Fields(QStringLiteral("konno")).setValue(qlonglong(*next));
        rs->Fields(QStringLiteral("konad")).setValue(name);
        rs->Fields(QStringLiteral("konres")).setValue(static_cast<double>(leadingNumber(Text2->text())));
        rs->Update();
        db->CommitTrans();
    });
    if (!added)
        return;
    // Running out of numbers leaves the guarded body by a plain return, so added is true here and
    // only the empty next tells that nothing was stored.
    if (!next) {
        messages.tell(
            QStringLiteral("Kayıt eklenemedi: kayıtlardaki en büyük yer numarası (%1) olabilecek en "
                           "büyük sayı; yeni yere verilecek bir numara kalmadı.")
                .arg(decimalText(*highest)),
            platform::MessageBoxes::Icon::Warning);
        return;
    }
    harita();
    // Must follow harita, whose fill has just written the label with the other ending.
    setCountLabel(plainSuffix);
    messages.tell(QStringLiteral("KAYDINIZ EKLENDİ, LİSTEDEN SEÇEREK GÖREBİLİRSİNİZ."));
}

// The steps shared by renaming and deleting: find the place, ask, write, list the sheet again. The
// write receives the very place the question named. No number in Text4, no stored row, a failure
// or the answer No ends it before the list is touched.
void Form4::changePickedPlace(const QString& questionEnd,
                              const std::function<void(const PlaceToChange&)>& write) {
    if (Text4->text().isEmpty())
        return;
    std::optional<PlaceToChange> place;
    if (!guarded([&] { place = placeToChange(); }) || !place)
        return;
    const QString question =
        place->name + QStringLiteral(", İsimli Kayıdı") + QStringLiteral("\r\n") + questionEnd;
    if (m_windows.context().messages->ask(question) == platform::MessageBoxes::Answer::No)
        return;
    if (!guarded([&] { write(*place); }))
        return;
    harita();
    setCountLabel(plainSuffix);
}

void Form4::Command4_Click() {
    changePickedPlace(Text3->text() + QStringLiteral(", Olarak Değiştirmek mi İstiyorsunuz?"),
                      [this](const PlaceToChange& place) {
                          mapdb::checkPlaceNameLength(Text3->text());
                          const mapdb::Statement lookup = statements::placeByNumber(Text4->text());
                          sql = lookup.text;
                          rs = db->OpenRecordset(lookup);
                          // Only the place the question named, though old data give others its number.
                          if (rs->RecordCount() == 0)
                              return;
                          // The number is looked up afresh, and the bookmark taken before the
                          // question singles out the row. If no row carries it any more, nothing
                          // is written.
                          for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext()) {
                              if (rs->Bookmark() == place.bookmark) {
                                  rs->Edit();
                                  rs->Fields(QStringLiteral("konad")).setValue(Text3->text());
                                  rs->Update();
                                  return;
                              }
                          }
                      });
}

void Form4::Command7_Click() {
    changePickedPlace(QStringLiteral("Silmek mi İstiyorsunuz?"), [this](const PlaceToChange& place) {
        // Number, bookmark and both stored values go along, since the number alone may fit several
        // places.
        const mapdb::Statement remove = statements::deletePlace(leadingNumber(Text4->text()), place.bookmark,
                                                                place.storedNumber, place.storedName);
        sql = remove.text;
        db->Execute(remove);
    });
}

} // namespace karvelo::shell
