package zandorix.support;

import java.sql.SQLException;

/**
 * The amount of an amount of money's text, as a database server writes it in
 * its monetary locale: a currency symbol and a sign (a minus, or parentheses
 * around it) before or after the digits, the digits grouped by a separator,
 * and the fraction after a decimal point of another character. Whatever
 * the locale, the amount is its digits: the last separator is the decimal
 * point when it differs from the ones before it, or stands alone before
 * other than three digits; separators repeated alike group the digits of a
 * whole number. A lone separator before three digits may be either (a
 * thousand in a locale without fraction, one in a locale of three fraction
 * digits): such a text is refused rather than read as the one or the other.
 */
public final class MoneyText {
    private MoneyText() {}

    /** The amount as a decimal without exponent ("-1234.50"); null for null. */
    public static String amount(String text) throws SQLException {
        if (text == null) return null;
        int first = -1;
        int last = -1;
        for (int i = 0; i < text.length(); i++) {
            if (isDigit(text.charAt(i))) {
                if (first < 0) first = i;
                last = i;
            }
        }
        if (first < 0) throw refused(text, "it has no digits");
        // The digits, and each separator between them with the count of
        // digits before it.
        final StringBuilder digits = new StringBuilder(last - first + 1);
        String lastSeparator = null;
        String groupSeparator = null;
        int separators = 0;
        int beforeLast = 0;
        for (int i = first; i <= last;) {
            if (isDigit(text.charAt(i))) {
                digits.append(text.charAt(i++));
                continue;
            }
            int end = i;
            while (!isDigit(text.charAt(end))) end++;
            final String separator = text.substring(i, end);
            if (lastSeparator != null) {
                if (groupSeparator != null && !groupSeparator.equals(lastSeparator)) {
                    throw refused(text, "its digits are parted in more than two ways");
                }
                groupSeparator = lastSeparator;
            }
            lastSeparator = separator;
            beforeLast = digits.length();
            separators++;
            i = end;
        }
        int point = -1;   // digits before the decimal point, -1 for none
        if (separators > 0) {
            final int after = digits.length() - beforeLast;
            if (groupSeparator != null && !groupSeparator.equals(lastSeparator)) {
                point = beforeLast;
            } else if (separators == 1 && (after != 3 || digits.charAt(0) == '0')) {
                point = beforeLast;
            } else if (separators == 1) {
                throw refused(text, "its one separator may be a decimal point or group the digits");
            }
        }
        final boolean negative = signed(text, 0, first) || signed(text, last + 1, text.length());
        final String whole = point < 0 ? digits.toString() : digits.substring(0, point);
        final String fraction = point < 0 ? "" : digits.substring(point);
        final StringBuilder out = new StringBuilder(digits.length() + 2);
        if (negative && !allZero(digits)) out.append('-');
        out.append(whole.isEmpty() ? "0" : whole);
        if (!fraction.isEmpty()) out.append('.').append(fraction);
        return out.toString();
    }

    private static boolean isDigit(char ch) {
        return ch >= '0' && ch <= '9';
    }

    private static boolean allZero(CharSequence digits) {
        for (int i = 0; i < digits.length(); i++) {
            if (digits.charAt(i) != '0') return false;
        }
        return true;
    }

    // A minus sign (or the minus of Unicode) or a parenthesis.
    private static boolean signed(String text, int from, int to) {
        for (int i = from; i < to; i++) {
            final char ch = text.charAt(i);
            if (ch == '-' || ch == '\u2212' || ch == '(' || ch == ')') return true;
        }
        return false;
    }

    private static SQLException refused(String text, String why) {
        return new SQLException("The money value \"" + text + "\" cannot be read as a number: " + why
                + ". Read it as numeric in the query (money::numeric)", "22018");
    }
}
