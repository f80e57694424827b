#pragma once

#include <QString>

#include <stdexcept>

namespace karvelo::platform {

// An unexpected failure with the platform's number and description, as the About box reports it.
class Failure : public std::runtime_error {
public:
    Failure(int number, QString description)
        : std::runtime_error(description.toStdString()), m_number(number),
          m_description(std::move(description)) {}
    int number() const { return m_number; }
    const QString& description() const { return m_description; }

private:
    int m_number;
    QString m_description;
};

// "Hata Kod: " number " (" description ") " CR LF "Konum: " location.
QString errorReportText(int number, const QString& description, const QString& location);

} // namespace karvelo::platform
