// Galvora's browser side: the menu entries and the toolbar button hand the page, a picture or a
// link to Galvora through its native host, with what a download of them needs from this
// browser: the Referer, the User-Agent and the cookies of the hosts involved. Nothing else of
// the browser is read. What the page's script returns and what the host answers are checked
// before they are used, since either may be anything.
'use strict';

const hostName = 'example.norvale.galvora';
// The host refuses more, and so does the collection script; an address longer than this is
// not sent.
const maxPictures = 100000;
const maxAddressLength = 8192;
const maxReasonLength = 500;

const isWebAddress = (text) => {
    if (typeof text !== 'string' || text.length === 0 || text.length > maxAddressLength)
        return false;
    try {
        const url = new URL(text);
        return url.protocol === 'http:' || url.protocol === 'https:';
    } catch (e) {
        return false;
    }
};

// The collection script's result as the host may take it: the page's own address and at most
// maxPictures web addresses, each once.
const checkedCollection = (value) => {
    if (value === null || typeof value !== 'object' || !Array.isArray(value.addresses))
        throw new Error('the page gave no list of pictures');
    if (!isWebAddress(value.url))
        throw new Error('the page has no web address');
    const seen = new Set();
    const pictures = [];
    for (const address of value.addresses) {
        if (pictures.length >= maxPictures)
            break;
        if (isWebAddress(address) && !seen.has(address)) {
            seen.add(address);
            pictures.push(address);
        }
    }
    return {url : value.url, pictures : pictures};
};

// Runs in the page (an isolated world): its title and the referrer policy its markup names.
// A policy sent as a header cannot be seen from there; the browser's default stands for it.
const readPageFacts = () => {
    let policy = '';
    for (const meta of document.querySelectorAll('meta[name="referrer" i]'))
        policy = (meta.getAttribute('content') || '').trim().toLowerCase();
    return {title : document.title, policy : policy};
};

const pageFacts = async (tabId) => {
    try {
        const [first] =
            await chrome.scripting.executeScript({target : {tabId : tabId}, func : readPageFacts});
        const value = first && first.result;
        if (value && typeof value === 'object')
            return {
                title : typeof value.title === 'string' ? value.title.slice(0, maxAddressLength)
                                                        : '',
                policy : typeof value.policy === 'string' ? value.policy : ''
            };
    } catch (e) {
        // A page the browser keeps extensions out of: its title from the tab, default policy.
    }
    return null;
};

// The Referer the page sends for its own pictures under Policy: the address without fragment
// and credentials, the origin alone, or none.
const refererOf = (pageAddress, policy) => {
    const url = new URL(pageAddress);
    url.hash = '';
    url.username = '';
    url.password = '';
    switch (policy) {
    case 'no-referrer':
        return '';
    case 'origin':
    case 'strict-origin':
        return url.origin + '/';
    default:
        return url.href;
    }
};

// The tab's cookie store: Firefox names it on the tab (containers, private windows); Chromium
// lists the tabs of each store.
const cookieStoreOf = async (tab) => {
    if (typeof tab.cookieStoreId === 'string')
        return tab.cookieStoreId;
    const stores = await chrome.cookies.getAllCookieStores();
    const own = stores.find((store) => store.tabIds.includes(tab.id));
    return own ? own.id : undefined;
};

// Whether a cookie of Domain (hostOnly or not) is sent to Host.
const appliesTo = (cookie, host) => {
    const domain = cookie.domain.replace(/^\./, '').toLowerCase();
    return cookie.hostOnly ? domain === host : host === domain || host.endsWith('.' + domain);
};

// The cookies of the store that a request to any of Hosts carries, HttpOnly ones included:
// those of each host and of the domains above it. Paths and the secure flag travel with them
// for the receiver's cookie engine to honour.
const cookiesFor = async (hosts, storeId) => {
    const found = new Map();
    for (const host of hosts) {
        const labels = host.split('.');
        const domains = /^[\d.]+$|^\[/.test(host)
                            ? [ host ]
                            : labels.map((_, i) => labels.slice(i).join('.'))
                                  .filter((d) => d.includes('.') || d === host);
        for (const domain of domains) {
            const query = {domain : domain};
            if (storeId !== undefined)
                query.storeId = storeId;
            for (const cookie of await chrome.cookies.getAll(query)) {
                if (!appliesTo(cookie, host))
                    continue;
                const key = [ cookie.domain, cookie.path, cookie.name ].join('\t');
                found.set(key, {
                    name : cookie.name,
                    value : cookie.value,
                    domain : cookie.domain,
                    hostOnly : !!cookie.hostOnly,
                    path : cookie.path,
                    secure : !!cookie.secure,
                    httpOnly : !!cookie.httpOnly,
                    expires : cookie.session || typeof cookie.expirationDate !== 'number'
                                  ? 0
                                  : Math.floor(cookie.expirationDate)
                });
            }
        }
    }
    return [...found.values() ];
};

const hostsOf = (addresses) => {
    const hosts = new Set();
    for (const address of addresses)
        hosts.add(new URL(address).hostname.toLowerCase());
    return [...hosts ];
};

// The host's answer as the caller may rely on it.
const checkedReply = (reply) => {
    if (reply && typeof reply === 'object' && reply.ok === true &&
        Number.isSafeInteger(reply.count) && reply.count >= 0)
        return {ok : true, count : reply.count};
    if (reply && typeof reply === 'object' && reply.ok === false && typeof reply.error === 'string')
        return {ok : false, error : reply.error.slice(0, maxReasonLength)};
    return {ok : false, error : 'the host gave a malformed reply'};
};

const showOutcome = (tab, reply) => {
    const text = reply.ok ? chrome.i18n.getMessage('sent', [ String(reply.count) ])
                          : chrome.i18n.getMessage('failed', [ reply.error ]);
    const details = tab && typeof tab.id === 'number' ? {tabId : tab.id} : {};
    // Only a sign for the user; a tab that went away in the meantime is no failure of the send.
    chrome.action.setBadgeText({...details, text : reply.ok ? String(reply.count) : '!'})
        .catch(() => {});
    chrome.action.setTitle({...details, title : text}).catch(() => {});
};

// Sends one request to the host and resolves to its checked reply; a failure on this side
// resolves to {ok:false} with its reason as well, so that every caller gets one shape.
const send = async (tab, build) => {
    let reply;
    try {
        const request = await build();
        reply = checkedReply(await chrome.runtime.sendNativeMessage(hostName, request));
    } catch (e) {
        reply = {ok : false, error : String(e && e.message ? e.message : e)};
    }
    showOutcome(tab, reply);
    return reply;
};

const request = async (tab, kind, page, referer, pictures, title) => {
    const storeId = await cookieStoreOf(tab);
    return {
        kind : kind,
        page : page,
        title : title,
        referer : referer,
        userAgent : navigator.userAgent,
        pictures : pictures,
        cookies : await cookiesFor(hostsOf([ page, ...pictures ]), storeId)
    };
};

const tabAddress = (tab) => {
    if (!tab || typeof tab.id !== 'number')
        throw new Error('no tab given');
    if (!isWebAddress(tab.url))
        throw new Error('the tab shows no web page');
    return tab.url;
};

const galvora = {
    // The pictures of the page in Tab, found by the collection script Galvora's rendered mode
    // runs (frames of the same origin, open shadow roots, backgrounds included).
    sendPage(tab) {
        return send(tab, async () => {
            if (!tab || typeof tab.id !== 'number')
                throw new Error('no tab given');
            const [first] = await chrome.scripting.executeScript(
                {target : {tabId : tab.id}, files : [ 'CollectAddresses.js' ]});
            const collected = checkedCollection(first && first.result);
            const facts = await pageFacts(tab.id);
            const title = facts ? facts.title : (tab.title || '');
            const referer = refererOf(collected.url, facts ? facts.policy : '');
            return request(tab, 'page', collected.url, referer, collected.pictures, title);
        });
    },
    // One picture, as the page in Tab shows it.
    sendPicture(tab, srcUrl) {
        return send(tab, async () => {
            const page = tabAddress(tab);
            if (!isWebAddress(srcUrl))
                throw new Error('the picture has no web address');
            const facts = await pageFacts(tab.id);
            const title = facts ? facts.title : (tab.title || '');
            return request(tab, 'picture', page, refererOf(page, facts ? facts.policy : ''),
                           [ srcUrl ], title);
        });
    },
    // The page a link of Tab leads to, for the window to acquire as if typed.
    sendLink(tab, linkUrl) {
        return send(tab, async () => {
            const page = tabAddress(tab);
            if (!isWebAddress(linkUrl))
                throw new Error('the link has no web address');
            const facts = await pageFacts(tab.id);
            return request(tab, 'link', linkUrl, refererOf(page, facts ? facts.policy : ''), [],
                           '');
        });
    }
};
globalThis.galvora = galvora;

const menuEntries = [
    {id : 'galvora-page', title : chrome.i18n.getMessage('menuPage'), contexts : [ 'page' ]},
    {id : 'galvora-picture', title : chrome.i18n.getMessage('menuPicture'), contexts : [ 'image' ]},
    {id : 'galvora-link', title : chrome.i18n.getMessage('menuLink'), contexts : [ 'link' ]},
];

chrome.runtime.onInstalled.addListener(() => {
    chrome.contextMenus.removeAll(() => {
        for (const entry of menuEntries)
            chrome.contextMenus.create(entry);
    });
});

chrome.contextMenus.onClicked.addListener((info, tab) => {
    if (info.menuItemId === 'galvora-page')
        galvora.sendPage(tab);
    else if (info.menuItemId === 'galvora-picture')
        galvora.sendPicture(tab, info.srcUrl);
    else if (info.menuItemId === 'galvora-link')
        galvora.sendLink(tab, info.linkUrl);
});

chrome.action.onClicked.addListener((tab) => galvora.sendPage(tab));
