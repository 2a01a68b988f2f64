// libtinyxml2 resolved by soname on first use: without it, SVG drawings are not read;
// the rest of the plug-in works.
#include "platform/tinyxml2_flat.h"

#include "platform/log.h"
#include "platform/runtime_library.h"

namespace qm {

const XmlApi* GetXmlApi() {
  static const XmlApi* api = []() -> const XmlApi* {
    static const char* kFeature = "SVG drawings";
    void* lib = LoadFeatureLibrary("libtinyxml2.so.9", "QM_TINYXML2_LIBRARY", kFeature);
    if (!lib) return nullptr;
    static XmlApi a;
    bool ok = true;
    auto get = [&](auto& fn, const char* name) { ResolveLibraryFunction(lib, fn, name, ok); };
    // XMLDocument(bool processEntities, Whitespace), ~XMLDocument(), Parse(const char*, size_t)
    get(a.construct, "_ZN8tinyxml211XMLDocumentC1EbNS_10WhitespaceE");
    get(a.destroy, "_ZN8tinyxml211XMLDocumentD1Ev");
    get(a.parse, "_ZN8tinyxml211XMLDocument5ParseEPKcm");
    // XMLNode::FirstChildElement(const char*) const, NextSiblingElement(const char*) const, Value() const
    get(a.firstChildElement, "_ZNK8tinyxml27XMLNode17FirstChildElementEPKc");
    get(a.nextSiblingElement, "_ZNK8tinyxml27XMLNode18NextSiblingElementEPKc");
    get(a.value, "_ZNK8tinyxml27XMLNode5ValueEv");
    // XMLElement::Attribute(const char* name, const char* value) const
    get(a.attribute, "_ZNK8tinyxml210XMLElement9AttributeEPKcS2_");
    if (!ok) {
      DebugPrintf("%s off: the library lacks an expected function\n", kFeature);
      return nullptr;
    }
    return &a;
  }();
  return api;
}

CXmlDocument::CXmlDocument() : m_api(GetXmlApi()) {
  if (!m_api) return;
  // Entities decoded, whitespace collapsed as the library does by default for text.
  m_api->construct(m_storage, true, 0);
  m_constructed = true;
}

CXmlDocument::~CXmlDocument() {
  if (m_constructed) m_api->destroy(m_storage);
}

bool CXmlDocument::Parse(const char* text, size_t length) {
  m_parsed = false;
  if (!m_constructed || !text || length == 0) return false;
  m_parsed = m_api->parse(m_storage, text, length) == 0;
  return m_parsed;
}

CXmlElement CXmlDocument::Root() const {
  if (!m_parsed) return CXmlElement(m_api, nullptr);
  return CXmlElement(m_api, m_api->firstChildElement(m_storage, nullptr));
}

}  // namespace qm
