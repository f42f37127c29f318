/*
 * Orders strings so that runs of digits compare by numeric value and all other characters compare
 * one by one, which is how port names are sorted for listing.
 */
#include "cli/ports/PortList.h"

#include <cctype>

namespace cli {

bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
            std::string numberA = a.substr(i, endA - i);
            std::string numberB = b.substr(j, endB - j);
            // Drops leading zeros but keeps at least one digit: "007" becomes "7" and "000"
            // becomes "0". A shorter number is then smaller, and equal-length numbers compare
            // lexically, so "2" sorts before "10".
            numberA.erase(0, std::min(numberA.find_first_not_of('0'), numberA.size() - 1));
            numberB.erase(0, std::min(numberB.find_first_not_of('0'), numberB.size() - 1));
            if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
            if (numberA != numberB) return numberA < numberB;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // Once one side runs out, the one with less left is smaller; when both end together, neither
    // is less.
    return a.size() - i < b.size() - j;
}

}  // namespace cli
