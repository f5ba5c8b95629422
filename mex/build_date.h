// The build's date as the help text's version line shows it.
#pragma once

// A date in the "Mmm dd yyyy" form of the compiler's __DATE__ (the day
// padded with a space), for a time in seconds since 1970-01-01 UTC.
struct DateText {
    char text[12];
};

constexpr DateText dateText(long long seconds)
{
    // Days to the civil date of the proleptic Gregorian calendar: the
    // calendar repeats every 400 years (146097 days), and a year counted
    // from 1 March puts the leap day last, so that the months' lengths
    // follow a linear rule (153 days every 5 months).
    const long long z = seconds / 86400 + 719468;
    const long long era = z / 146097;
    const long long dayOfEra = z - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long m = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * m + 2) / 5 + 1;
    const long long month = m < 10 ? m + 3 : m - 9;
    const long long year = era * 400 + yearOfEra + (month <= 2);

    const char* const names = "JanFebMarAprMayJunJulAugSepOctNovDec";
    DateText d{};
    for (int i = 0; i < 3; ++i)
        d.text[i] = names[(month - 1) * 3 + i];
    d.text[3] = ' ';
    d.text[4] = day < 10 ? ' ' : static_cast<char>('0' + day / 10);
    d.text[5] = static_cast<char>('0' + day % 10);
    d.text[6] = ' ';
    long long digits = year;
    for (int i = 10; i >= 7; --i, digits /= 10)
        d.text[i] = static_cast<char>('0' + digits % 10);
    d.text[11] = '\0';
    return d;
}
