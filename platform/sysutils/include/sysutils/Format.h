// Picture formats for numbers ("#,##0.00") and date-times ("dd/mm/yyyy h:nn"), as report designs and
// windows write them. Separators come from the settings passed in, never from the C library's locale.
#pragma once

#include "sysutils/SysUtils.h"

#include <QString>

namespace sys {

// Formats a number with a picture of up to three sections separated by ';' (positive; negative; zero).
//   0  digit, always shown          #  digit, shown when significant
//   .  decimal separator (the first one; fs.DecimalSeparator is written)
//   ,  anywhere in the integer part: group the integer digits in threes (fs.ThousandSeparator)
//   E+00 / E-00  scientific notation, the zeros giving the minimum exponent digits
//   "text" or 'text'  literal text; any other character is copied as it is
// The value is rounded half away from zero to the decimals of the picture. A negative value in a
// single-section picture gets a leading '-'; a negative section formats the absolute value as written.
// A value that rounds to zero takes the zero section if there is one, and never shows a minus sign.
// An empty format, NaN and the infinities give the same text as FloatToStr.
QString FormatFloat(const QString& format, double value, const TFormatSettings& fs);

// Formats a date-time with a picture (case of the letters does not matter):
//   d dd ddd dddd  day / two-digit day / short / long day name;  ddddd  short date;  dddddd  long date
//   m mm mmm mmmm  month / two-digit month / short / long month name (minutes right after h or hh)
//   yy yyyy        two- / four-digit year
//   h hh  n nn  s ss  z zzz   hour, minute, second, millisecond (12-hour clock when am/pm is present)
//   t tt           short (h:nn) / long (hh:nn:ss) time;  c  short date, then the long time if not midnight
//   am/pm a/p ampm  half-day marker;  /  fs.DateSeparator;  :  time separator
//   "text" or 'text'  literal text; any other character is copied as it is
// Day and month names are Portuguese, the module's language. A value outside the calendar's range
// (MinDateTime..MaxDateTime, NaN, infinities) throws EConvertError "'<value>' is not a valid date and time".
QString FormatDateTime(const QString& format, TDateTime value, const TFormatSettings& fs);

} // namespace sys
