#pragma once
// Pins ICU's and Qt's default locale to American English, for tests that check texts with grouped numbers.

#include <QLocale>
#include <unicode/locid.h>

namespace vellumin::testing {

inline bool useAmericanEnglish() {
    UErrorCode error = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), error);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return true;
}

} // namespace vellumin::testing
