/*
 * Writes and reads the 16-byte frame header, rejecting a bad magic, version or type, or an
 * over-long length, on decode.
 */
#include "AmbCore/Wire/WireHeader.h"

#include "AmbCore/Wire/WireError.h"

namespace amb {

void WireHeader::encode(ByteWriter& writer) const
{
    writer.u32(magic);
    writer.u8(version);
    writer.u8(MessageTypes::rawValue(type));
    writer.u16(flags);
    writer.u32(length);
    writer.u32(sequence);
}

WireHeader WireHeader::decode(ByteReader& reader)
{
    // Read from a copy so that a failure leaves the caller's reader where it was.
    ByteReader in = reader;
    // Checks run in field order, so a frame with both a bad magic and a bad version reports only
    // badMagic.
    if (const auto found = in.u32(); found != magic)
        throw WireError::badMagic(found);
    if (const auto version = in.u8(); version != currentVersion)
        throw WireError::unsupportedVersion(version);
    const auto rawType = in.u8();
    const auto type = MessageTypes::fromRaw(rawType);
    if (!type)
        throw WireError::unknownType(rawType);
    // version stays at its default, which equals the version just checked.
    WireHeader header;
    header.type = *type;
    header.flags = in.u16();
    header.length = in.u32();
    // Tested before the sequence is read; e.g. an input frame declaring 41 bytes fails as
    // payloadTooLarge(type: 3, length: 41).
    if (header.length > MessageTypes::maxPayload(*type))
        throw WireError::payloadTooLarge(rawType, header.length);
    header.sequence = in.u32();
    reader = in;
    return header;
}

} // namespace amb
