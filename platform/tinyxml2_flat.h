// The part of tinyxml2 (soname libtinyxml2.so.9) that the SVG reader uses, looked up
// at run time: a document parsed from a text of known length, its elements by name
// and their attributes. The library's classes are reached through their exported
// member functions, each called with its object as the first argument; nothing is
// linked, so a host without the library only loses SVG drawings.
#pragma once
#include <cstddef>
#include <memory>

namespace qm {

struct XmlApi {
  void (*construct)(void* document, bool processEntities, int whitespace) = nullptr;
  void (*destroy)(void* document) = nullptr;
  int (*parse)(void* document, const char* text, size_t length) = nullptr;  // 0: success
  const void* (*firstChildElement)(const void* node, const char* name) = nullptr;
  const void* (*nextSiblingElement)(const void* node, const char* name) = nullptr;
  const char* (*value)(const void* node) = nullptr;
  const char* (*attribute)(const void* element, const char* name, const char* value) = nullptr;
};

// Null (after one logged line) without the library.
const XmlApi* GetXmlApi();

// An element of a parsed document; valid while its document lives.
class CXmlElement {
 public:
  CXmlElement(const XmlApi* api, const void* node) : m_api(api), m_node(node) {}
  explicit operator bool() const { return m_node != nullptr; }
  const char* Name() const { return m_api->value(m_node); }
  // Null when the element has no such attribute.
  const char* Attribute(const char* name) const { return m_api->attribute(m_node, name, nullptr); }
  CXmlElement FirstChild() const { return CXmlElement(m_api, m_api->firstChildElement(m_node, nullptr)); }
  CXmlElement Next() const { return CXmlElement(m_api, m_api->nextSiblingElement(m_node, nullptr)); }

 private:
  const XmlApi* m_api;
  const void* m_node;
};

class CXmlDocument {
 public:
  CXmlDocument();
  ~CXmlDocument();
  CXmlDocument(const CXmlDocument&) = delete;
  CXmlDocument& operator=(const CXmlDocument&) = delete;
  // Parses exactly length bytes (the library copies them); false without the library
  // or for text that is not well-formed XML.
  bool Parse(const char* text, size_t length);
  // The first element of the document; empty when nothing was parsed.
  CXmlElement Root() const;

 private:
  const XmlApi* m_api;
  // The library's document object lives here: 776 bytes for this soname, with room
  // to spare.
  alignas(16) unsigned char m_storage[2048];
  bool m_constructed = false;
  bool m_parsed = false;
};

}  // namespace qm
