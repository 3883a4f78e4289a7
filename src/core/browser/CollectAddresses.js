// Galvora's collection script. It runs in an isolated world of its own in the rendered page and
// returns the picture addresses the page shows or refers to, absolute, in document order, each
// once: {url, charset, addresses}. It reads the document and changes nothing in it.
(() => {
    const maxAddresses = 100000;
    const maxLength = 8192;
    // What the message may hold in all; the reader gives up on a larger one.
    const maxTotal = 32 * 1024 * 1024;
    const maxHtml = 8 * 1024 * 1024;
    const lazyAttributes = [ 'data-src', 'data-original', 'data-lazy-src' ];
    const lazySetAttributes = [ 'data-srcset', 'data-lazy-srcset' ];
    const metaNames = new Set([
        'og:image', 'og:image:url', 'og:image:secure_url', 'twitter:image', 'twitter:image:src'
    ]);
    const pictureSuffix = /\.(jpe?g|jfif|png|gif|bmp|webp|avif|svg|tiff?|ico)$/i;

    const out = [];
    const seen = new Set();
    let total = 0;
    let full = false;

    const add = (value, base) => {
        if (full || typeof value !== 'string')
            return;
        const text = value.trim();
        // "main_{width}x.jpg" is a template a script fills in; as written it names no picture.
        if (text === '' || text.length > maxLength || text.includes('{'))
            return;
        let href;
        try {
            href = new URL(text, base).href;
        } catch (e) {
            return;
        }
        if (!/^https?:/i.test(href) || href.length > maxLength || seen.has(href))
            return;
        seen.add(href);
        out.push(href);
        total += href.length + 3;
        full = out.length >= maxAddresses || total >= maxTotal;
    };

    // The candidates of a srcset value, as browsers split it: a URL runs to the next blank, a
    // comma at its end ends the candidate, descriptors run to the next comma.
    const addSrcset = (value, base) => {
        if (typeof value !== 'string')
            return;
        let i = 0;
        const n = value.length;
        const blank = (c) => c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\f';
        while (i < n) {
            while (i < n && (blank(value[i]) || value[i] === ','))
                ++i;
            const start = i;
            while (i < n && !blank(value[i]))
                ++i;
            let url = value.slice(start, i);
            let ended = false;
            while (url.endsWith(',')) {
                url = url.slice(0, -1);
                ended = true;
            }
            if (url !== '')
                add(url, base);
            if (!ended) {
                let depth = 0;
                while (i < n && (depth > 0 || value[i] !== ',')) {
                    if (value[i] === '(')
                        ++depth;
                    else if (value[i] === ')' && depth > 0)
                        --depth;
                    ++i;
                }
            }
        }
    };

    // The url(...) pieces of a computed value: the browser has made them absolute already.
    const urlPattern = /url\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([^)\s]*))\s*\)/g;
    const addCss = (value, base) => {
        if (typeof value !== 'string' || value === 'none' || value.indexOf('url(') < 0)
            return;
        for (const match of value.matchAll(urlPattern)) {
            const raw = match[1] ?? match[2] ?? match[3] ?? '';
            add(raw.replace(/\\(.)/g, '$1'), base);
        }
    };

    const visit = (element, doc) => {
        const base = doc.baseURI;
        const tag = element.localName;
        const attr = (name) => element.getAttribute(name);
        if (tag === 'img') {
            add(element.currentSrc, base);
            add(attr('src'), base);
            addSrcset(attr('srcset'), base);
            for (const name of lazyAttributes)
                add(attr(name), base);
            for (const name of lazySetAttributes)
                addSrcset(attr(name), base);
        } else if (tag === 'source' && element.parentElement &&
                   element.parentElement.localName === 'picture') {
            addSrcset(attr('srcset'), base);
            for (const name of lazySetAttributes)
                addSrcset(attr(name), base);
        } else if (tag === 'input' && (attr('type') || '').toLowerCase() === 'image') {
            add(attr('src'), base);
        } else if (tag === 'video') {
            add(attr('poster'), base);
        } else if (tag === 'image' && element.namespaceURI === 'http://www.w3.org/2000/svg') {
            add(attr('href') ?? element.getAttributeNS('http://www.w3.org/1999/xlink', 'href'),
                base);
        } else if (tag === 'a') {
            const href = attr('href');
            if (href) {
                try {
                    if (pictureSuffix.test(new URL(href, base).pathname))
                        add(href, base);
                } catch (e) {
                }
            }
        } else if (tag === 'meta') {
            const name = (attr('property') || attr('name') || '').toLowerCase();
            if (metaNames.has(name))
                add(attr('content'), base);
        }
        const view = doc.defaultView;
        if (view) {
            addCss(view.getComputedStyle(element).backgroundImage, base);
            addCss(view.getComputedStyle(element, '::before').backgroundImage, base);
            addCss(view.getComputedStyle(element, '::after').backgroundImage, base);
        }
    };

    // Document order, into open shadow roots and frames of the same origin where they stand.
    const walk = (root, doc) => {
        const walker = doc.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
        for (let node = walker.nextNode(); node && !full; node = walker.nextNode()) {
            visit(node, doc);
            if (node.shadowRoot)
                walk(node.shadowRoot, doc);
            if (node.localName === 'iframe' || node.localName === 'frame') {
                let inner = null;
                try {
                    inner = node.contentDocument;
                } catch (e) {
                }
                if (inner && inner.documentElement)
                    walk(inner.documentElement, inner);
            }
        }
    };

    if (document.documentElement) {
        visit(document.documentElement, document);
        walk(document.documentElement, document);
    }
    // The document as it stands, for the links the walk of an album goes on by; left out when
    // it would crowd the message.
    const markup = document.documentElement ? document.documentElement.outerHTML : '';
    const html = markup.length <= maxHtml ? markup : '';
    return {url : location.href, charset : document.characterSet, addresses : out, html : html};
})()
