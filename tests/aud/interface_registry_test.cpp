// Classification of a Windows adapter from its interface type and what its
// network-connection entry in the registry holds, case by case.
#include "aud/aud_interface.h"
#include "aud/aud_interface_platform.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// Interface type 6 is never decided by type alone, so every row that uses it goes on to the
// registry reads.
const uint32_t kEthernet = 6;     // an ordinary interface type
const uint32_t kAbsent = 2;       // ERROR_FILE_NOT_FOUND
const uint32_t kMoreData = 234;   // ERROR_MORE_DATA
const uint32_t kWrongType = 1630; // ERROR_UNSUPPORTED_TYPE
// Registry value types for the identifier: the table shows kSz and kExpandSz read as text, while
// kDword, kBinary and kMultiSz make the adapter UNKNOWN.
const uint32_t kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4, kMultiSz = 7;

// One row: the adapter's interface type, the status and value of each registry read, and the
// classification expected from them.
struct Case
{
	const char *what;
	uint32_t if_type;
	// Nonzero means the connection key could not be opened; the table shows kAbsent and 5 both
	// give WIRED.
	uint32_t open_status;
	// The subtype is looked at only when this is 0; kWrongType and kMoreData give WIRED even with
	// a telling identifier.
	uint32_t subtype_status;
	uint32_t subtype;
	// Also 0 for a readable identifier; kAbsent and kMoreData give WIRED whatever pnp holds.
	uint32_t pnp_status;
	uint32_t pnp_type;
	const char *pnp;
	aud_interface_type expected;
};

// Runs both steps: the Windows registry mapping to a media value, then the shared classifier, so
// each row checks the whole path.
aud_interface_type classify(const Case &c)
{
	aud_interface_registry reg;
	// Zeroing first makes every field the row does not set 0, which reads as a successful status.
	std::memset(&reg, 0, sizeof reg);
	reg.open_status = c.open_status;
	reg.media_subtype_status = c.subtype_status;
	reg.media_subtype = c.subtype;
	reg.pnp_status = c.pnp_status;
	reg.pnp_type = c.pnp_type;
	// Copying at most size-1 chars leaves the last byte at 0 from the memset, so the identifier is
	// always terminated here.
	std::strncpy(reg.pnp_instance_id, c.pnp, sizeof reg.pnp_instance_id - 1);
	aud_interface_facts facts;
	// Only media is set, so nothing else in the facts can change the classification.
	std::memset(&facts, 0, sizeof facts);
	facts.media = aud_interface_windows_media(c.if_type, &reg);
	return aud_interface_classify(&facts);
}

} // namespace

TEST(InterfaceRegistry, ClassificationTable)
{
	// Rows follow the order of precedence: type 24 or 71 first, then the key's status, then
	// subtypes 2, 5 and 9, then the ROOT, BTH, BLUETOOTH or V1394 prefix, compared without case
	// and including its backslash.
	const Case cases[] = {
		{"software loopback, whatever the registry", 24, kAbsent, 0, 9, 0, kSz, "BTH\\X", AUD_INTERFACE_TYPE_LOOPBACK},
		{"IEEE 802.11 by type", 71, 0, 0, 5, 0, kSz, "ROOT\\X", AUD_INTERFACE_TYPE_WIRELESS},
		{"no connection key", kEthernet, kAbsent, 0, 0, 0, kSz, "ROOT\\X", AUD_INTERFACE_TYPE_WIRED},
		{"key not readable", kEthernet, 5, 0, 0, 0, kSz, "ROOT\\X", AUD_INTERFACE_TYPE_WIRED},
		{"media subtype 2", kEthernet, 0, 0, 2, 0, kSz, "PCI\\VEN_8086", AUD_INTERFACE_TYPE_WIRELESS},
		{"media subtype 5", kEthernet, 0, 0, 5, 0, kSz, "PCI\\VEN_8086", AUD_INTERFACE_TYPE_IEEE1394},
		{"media subtype 9", kEthernet, 0, 0, 9, 0, kSz, "PCI\\VEN_8086", AUD_INTERFACE_TYPE_BLUETOOTH},
		{"subtype wins over the identifier", kEthernet, 0, 0, 2, 0, kSz, "ROOT\\NET\\0000",
			AUD_INTERFACE_TYPE_WIRELESS},
		{"other subtype, hardware identifier", kEthernet, 0, 0, 1, 0, kSz, "PCI\\VEN_10EC&DEV_8168",
			AUD_INTERFACE_TYPE_WIRED},
		{"other subtype, ROOT identifier", kEthernet, 0, 0, 1, 0, kSz, "ROOT\\NET\\0000", AUD_INTERFACE_TYPE_VIRTUAL},
		{"absent subtype, ROOT identifier", kEthernet, 0, kAbsent, 0, 0, kSz, "ROOT\\NET\\0001",
			AUD_INTERFACE_TYPE_VIRTUAL},
		{"absent subtype, BTH identifier", kEthernet, 0, kAbsent, 0, 0, kSz, "BTH\\MS_BTHPAN\\7",
			AUD_INTERFACE_TYPE_BLUETOOTH},
		{"absent subtype, BLUETOOTH identifier", kEthernet, 0, kAbsent, 0, 0, kSz, "BLUETOOTH\\DEV_1",
			AUD_INTERFACE_TYPE_BLUETOOTH},
		{"absent subtype, V1394 identifier", kEthernet, 0, kAbsent, 0, 0, kSz, "V1394\\NIC1394\\1",
			AUD_INTERFACE_TYPE_IEEE1394},
		{"expandable text counts as text", kEthernet, 0, kAbsent, 0, 0, kExpandSz, "ROOT\\X",
			AUD_INTERFACE_TYPE_VIRTUAL},
		{"identifiers compare without case", kEthernet, 0, kAbsent, 0, 0, kSz, "root\\net\\0002",
			AUD_INTERFACE_TYPE_VIRTUAL},
		{"prefix needs its backslash", kEthernet, 0, kAbsent, 0, 0, kSz, "ROOTED\\X", AUD_INTERFACE_TYPE_WIRED},
		{"empty identifier", kEthernet, 0, kAbsent, 0, 0, kSz, "", AUD_INTERFACE_TYPE_WIRED},
		{"subtype of another type", kEthernet, 0, kWrongType, 0, 0, kSz, "ROOT\\X", AUD_INTERFACE_TYPE_WIRED},
		{"subtype unreadable", kEthernet, 0, kMoreData, 0, 0, kSz, "BTH\\X", AUD_INTERFACE_TYPE_WIRED},
		{"identifier absent", kEthernet, 0, kAbsent, 0, kAbsent, kSz, "ROOT\\X", AUD_INTERFACE_TYPE_WIRED},
		{"identifier too long to read", kEthernet, 0, 0, 1, kMoreData, kSz, "ROOT\\X", AUD_INTERFACE_TYPE_WIRED},
		{"identifier is a number", kEthernet, 0, kAbsent, 0, 0, kDword, "", AUD_INTERFACE_TYPE_UNKNOWN},
		{"identifier is binary", kEthernet, 0, 0, 1, 0, kBinary, "ROOT\\X", AUD_INTERFACE_TYPE_UNKNOWN},
		{"identifier is a text list", kEthernet, 0, kAbsent, 0, 0, kMultiSz, "ROOT\\X", AUD_INTERFACE_TYPE_UNKNOWN},
	};
	for (const Case &c : cases)
	{
		EXPECT_EQ(classify(c), c.expected) << c.what;
	}
}

TEST(InterfaceRegistry, TypeAloneDecidesOnlyLoopbackAndWireless)
{
	// 24 is the software loopback type and 71 the IEEE 802.11 type, as the table rows show.
	EXPECT_TRUE(aud_interface_windows_type_decides(24));
	EXPECT_TRUE(aud_interface_windows_type_decides(71));
	EXPECT_FALSE(aud_interface_windows_type_decides(6));
	// Without a registry entry, any other type is wired.
	EXPECT_EQ(aud_interface_windows_media(6, nullptr), AUD_MEDIA_UNREADABLE);
}

TEST(InterfaceRegistry, UnterminatedIdentifierIsReadWithinItsField)
{
	aud_interface_registry reg;
	// Filling everything with 'X' leaves pnp_instance_id with no terminator anywhere in its field.
	std::memset(&reg, 'X', sizeof reg);
	reg.open_status = 0;
	reg.media_subtype_status = kAbsent;
	reg.pnp_status = 0;
	reg.pnp_type = kSz;
	std::memcpy(reg.pnp_instance_id, "ROOT\\", 5); // then 'X' to the end, no terminator
	// The prefix match must stop within the field and still find "ROOT\\" followed by other chars.
	EXPECT_EQ(aud_interface_windows_media(6, &reg), AUD_MEDIA_VIRTUAL);
}
